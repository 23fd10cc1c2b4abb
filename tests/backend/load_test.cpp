#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>

#include "fixture_models.h"
#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-platform/file_name_rules.h"
#include "quorl-platform/path_text.h"
#include "quorl-backend-llamacpp/model_check.h"

namespace quorl {
namespace {

using test::resolved;

// Whether a share of the library's initialisation other than `backend` is alive: `backend` is
// released and a new initialisation tried, which fails while another share is held. `backend`
// holds its outcome afterwards: a new handle, or that failure.
bool other_share_alive(std::expected<LlamaCppBackend, BackendError>& backend) {
  backend = std::unexpected(BackendError::load("released"));
  backend = init_llama_backend();
  return !backend.has_value();
}

TEST(BackendErrorDisplay, WrapsTheTextInTheVariantTemplate) {
  EXPECT_EQ(backend_error_display(BackendError::load("x")), "failed to load model: x");
  EXPECT_EQ(backend_error_display(BackendError::inference("y")), "inference failed: y");
}

TEST(ContextLength, FloorsAt256AndDefaultsTo2048) {
  const std::vector<std::pair<std::optional<std::uint32_t>, std::uint32_t>> cases{
      {std::nullopt, 2048}, {0, 256}, {100, 256}, {256, 256}, {257, 257}, {8192, 8192}};
  for (const auto& [num_ctx, expected] : cases) {
    LoadOptions options;
    options.num_ctx = num_ctx;
    EXPECT_EQ(context_length_for(options), expected) << num_ctx.value_or(0);
  }
}

TEST(ModelParams, OnlyAPositiveGpuCountReplacesTheDefault) {
  const std::vector<std::pair<std::optional<std::int32_t>, std::int32_t>> cases{
      {std::nullopt, -1}, {0, -1}, {-3, -1}, {20, 20}};
  for (const auto& [num_gpu, expected] : cases) {
    LoadOptions options;
    options.num_gpu = num_gpu;
    EXPECT_EQ(model_params_for(options).n_gpu_layers, expected) << num_gpu.value_or(0);
  }
}

TEST(InitLlamaBackend, SecondInitFailsUntilEveryShareIsReleased) {
  {
    auto backend = init_llama_backend();
    ASSERT_TRUE(backend.has_value());
    const auto copy = *backend;

    const auto second = init_llama_backend();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(backend_error_display(second.error()),
              "failed to load model: llama.cpp backend init failed: BackendAlreadyInitialized");
  }
  EXPECT_TRUE(init_llama_backend().has_value());
}

TEST(LoadLlamaModel, AppliesTheOptionsAndSharesTheBackend) {
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  LoadOptions options;
  options.num_ctx = 100;
  options.num_thread = 2;
  auto model = load_llama_model(*backend, resolved(test::scripted_model()), options);
  ASSERT_TRUE(model.has_value()) << backend_error_display(model.error());
  const auto& llama = dynamic_cast<const LlamaCppModel&>(**model);
  EXPECT_EQ(llama.n_ctx(), 256u);
  EXPECT_EQ(llama.n_threads(), 2u);

  auto defaults = load_llama_model(*backend, resolved(test::scripted_model()), {});
  ASSERT_TRUE(defaults.has_value());
  EXPECT_EQ(dynamic_cast<const LlamaCppModel&>(**defaults).n_ctx(), 2048u);
  EXPECT_EQ(dynamic_cast<const LlamaCppModel&>(**defaults).n_threads(), std::nullopt);
  EXPECT_TRUE(other_share_alive(backend)) << "the models hold shares of the library";
}

TEST(LoadLlamaModel, DestroyingAModelKeepsTheLibraryWhileTheWorkerHoldsItsShare) {
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  {
    auto model = load_llama_model(*backend, resolved(test::scripted_model()), {});
    ASSERT_TRUE(model.has_value());
  }
  EXPECT_FALSE(other_share_alive(backend)) << "the model's share went with it";
  ASSERT_TRUE(backend.has_value());
  EXPECT_FALSE(init_llama_backend().has_value());
  // The library is still usable for the next model.
  EXPECT_TRUE(load_llama_model(*backend, resolved(test::scripted_model()), {}).has_value());
}

TEST(LoadLlamaModel, ModelOutlivingTheWorkerShareKeepsTheLibrary) {
  std::unique_ptr<LoadedModel> model;
  {
    auto backend = init_llama_backend();
    ASSERT_TRUE(backend.has_value());
    auto loaded = load_llama_model(*backend, resolved(test::scripted_model()), {});
    ASSERT_TRUE(loaded.has_value());
    model = std::move(*loaded);
  }
  EXPECT_FALSE(init_llama_backend().has_value());
  GenerateRequest request;
  request.prompt = "be quiet";
  EXPECT_TRUE(model->generate(request, [](std::string) { return false; }).has_value());
  model.reset();
  EXPECT_TRUE(init_llama_backend().has_value());
}

TEST(LoadLlamaModel, UnloadableFilesFailWithTheNullResult) {
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  const auto broken = std::filesystem::path(QUORL_TEST_BINARY_DIR) / "broken.gguf";
  {
    std::ofstream out(broken, std::ios::binary);
    out << "GGUF but not really a model";
  }
  const auto missing = std::filesystem::path(QUORL_TEST_BINARY_DIR) / "no-such-model.gguf";
  for (const auto& path : {missing, broken}) {
    const auto model = load_llama_model(*backend, resolved(path), {});
    ASSERT_FALSE(model.has_value());
    EXPECT_EQ(model.error(),
              BackendError::load("loading " + path.string() + ": null result from llama cpp"));
    EXPECT_FALSE(other_share_alive(backend)) << "a failed load holds no share";
    ASSERT_TRUE(backend.has_value());
  }
}

// The library aborts on this file; the helper that tried it first dies instead of this process.
// The odd file name shows that the path reaches the helper whole, as one argument.
TEST(LoadLlamaModel, FileThatMakesTheLibraryAbortFailsWithItsReasonAndTheProcessGoesOn) {
  ASSERT_TRUE(model_checks_prepared());
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  const auto folder = std::filesystem::path(QUORL_TEST_BINARY_DIR) / "damaged models";
  std::filesystem::create_directories(folder);
  // A name that a shell would take apart; Windows allows no '"' or '\\' in a file name, so there
  // it carries what cmd.exe would expand instead.
  std::string name = "dup \"token\" \\ $(false) \u00fc\u20ac.gguf";
  if (!file_name_is_literal(name)) name = "dup 'token' %PATH% & $(false) \u00fc\u20ac.gguf";
  const auto damaged = folder / std::filesystem::path(std::u8string(name.begin(), name.end()));
  // Removed first: the Windows C++ library's copy_file does not replace an existing file.
  std::filesystem::remove(damaged);
  std::filesystem::copy_file(test::duplicate_token_model(), damaged);

  const auto model = load_llama_model(*backend, resolved(damaged), {});
  ASSERT_FALSE(model.has_value());
  EXPECT_THAT(backend_error_display(model.error()),
              testing::StartsWith("failed to load model: loading " + path_utf8_lossy(damaged) +
                                  ": llama.cpp aborted while reading the file: llama-vocab.cpp:"));
  EXPECT_THAT(backend_error_display(model.error()),
              testing::EndsWith(": GGML_ASSERT(id_to_token.size() == token_to_id.size()) failed"));
  EXPECT_FALSE(other_share_alive(backend)) << "a failed load holds no share";
  ASSERT_TRUE(backend.has_value());

  EXPECT_TRUE(load_llama_model(*backend, resolved(test::scripted_model()), {}).has_value());
}

// This file loads, and the library aborts in the first computation with it, which a generation
// makes: the helper computes once with the model too, so the load fails here instead.
TEST(LoadLlamaModel, FileOnWhichTheFirstComputationAbortsFailsToLoad) {
  ASSERT_TRUE(model_checks_prepared());
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  const auto model = load_llama_model(*backend, resolved(test::negative_epsilon_model()), {});
  ASSERT_FALSE(model.has_value());
  const std::string display = backend_error_display(model.error());
  const std::string start = "failed to load model: loading " +
                            path_utf8_lossy(test::negative_epsilon_model()) +
                            ": llama.cpp aborted while reading the file: ";
  ASSERT_THAT(display, testing::StartsWith(start));
  // Every computing thread fails the assertion at once: one of them gives the reason.
  const std::string reason = display.substr(start.size());
  EXPECT_THAT(reason, testing::StartsWith("ops.cpp:"));
  EXPECT_THAT(reason, testing::EndsWith(": GGML_ASSERT(eps >= 0.0f) failed"));
  EXPECT_EQ(reason.find("GGML_ASSERT"), reason.rfind("GGML_ASSERT")) << reason;
  EXPECT_FALSE(other_share_alive(backend)) << "a failed load holds no share";
}

TEST(LoadLlamaModel, PathsThatAreNotTextFailBeforeLoading) {
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());

  // A path that is not text because of a NUL (system-specific paths: load_*_test.cpp).
  const auto with_nul = load_llama_model(*backend, resolved(std::string("/m/a\0b", 6)), {});
  ASSERT_FALSE(with_nul.has_value());
  EXPECT_EQ(with_nul.error(),
            BackendError::load(std::string("loading /m/a\0b: null byte in string nul byte found in "
                                           "provided data at position: 4",
                                           82)));
  EXPECT_FALSE(other_share_alive(backend)) << "a failed load holds no share";
}

}  // namespace
}  // namespace quorl
