// Model paths that are not text on Windows: UTF-16 with an unpaired surrogate.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixture_models.h"
#include "path_refusal.h"
#include "quorl-backend-llamacpp/llama_cpp_model.h"

namespace quorl {
namespace {

using test::expect_refused_before_loading;

// Each unpaired surrogate shows as U+FFFD; a path outside the ANSI code page is text.
TEST(LoadLlamaModel, PathsWithUnpairedSurrogatesFailBeforeLoading) {
  const std::vector<std::pair<std::wstring, std::string>> invalid_paths{
      {L"/models/bad\xD800name.gguf", "/models/bad\xEF\xBF\xBDname.gguf"},
      {L"/models/cut\xDC00", "/models/cut\xEF\xBF\xBD"},
  };
  for (const auto& [path, shown] : invalid_paths) {
    SCOPED_TRACE(shown);
    expect_refused_before_loading(std::filesystem::path(path), shown);
  }

  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  ResolvedModel model;
  model.model_path = std::filesystem::path(L"/models/Zo\u00EB \u0141ukasz \U0001F600.gguf");
  const auto missing = load_llama_model(*backend, model, {});
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(),
            BackendError::load("loading /models/Zo\u00EB \u0141ukasz \U0001F600.gguf: null result "
                               "from llama cpp"));
}

}  // namespace
}  // namespace quorl
