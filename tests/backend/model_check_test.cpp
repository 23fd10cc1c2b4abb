// The check of a weight file before its load: the parameters it is handed, the record that lets a
// file be checked once, and giving a check up.
#include <gtest/gtest.h>

#include <algorithm>
#include <stop_token>
#include <string>
#include <vector>

#include <gmock/gmock.h>

#include "fixture_models.h"
#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-backend-llamacpp/model_check.h"
#include "quorl-backend-llamacpp/model_check_parameters.h"

namespace quorl {
namespace {

using test::resolved;

// Remembers in memory, and notes what it was asked.
class MemoryRecord final : public ModelCheckRecord {
 public:
  // Notes the key before searching, so asked counts misses as well as hits. A key matches only if
  // it equals a kept one as a whole.
  bool passed(const ModelCheckKey& key) override {
    asked.push_back(key);
    return std::find(kept.begin(), kept.end(), key) != kept.end();
  }
  // Appends without looking for duplicates, so the size of kept is the number of times a pass was
  // reported, and a needless second report would show.
  void remember_passed(const ModelCheckKey& key) override { kept.push_back(key); }

  std::vector<ModelCheckKey> asked;
  std::vector<ModelCheckKey> kept;
};

// Builds the text a load with these options should have in its key, going through the same
// derivation of context length and thread count. value() throws if the parameters are refused,
// which fails the calling test.
std::string parameters_of(const LoadOptions& options) {
  return model_check_parameters(
             model_params_for(options),
             context_params_for(context_length_for(options), options.num_thread))
      .value();
}

TEST(ModelCheckParameters, EveryValueFieldTravelsAndReadsBackTheSame) {
  llama_model_params model = llama_model_default_params();
  model.n_gpu_layers = 20;
  model.load_mode = LLAMA_LOAD_MODE_NONE;
  // Flipped rather than set to a constant, so the value differs from the library's default
  // whichever way that default goes; swa_full below is treated the same way.
  model.check_tensors = !model.check_tensors;
  llama_context_params context = llama_context_default_params();
  context.n_ctx = 300;
  context.n_threads = 3;
  context.n_threads_batch = 5;
  // Neither this number nor -0.1f is exact in binary, and both are compared with plain equality
  // after reading back, so the text must carry enough digits to restore the same float.
  context.rope_freq_base = 12345.678f;
  context.yarn_ext_factor = -0.1f;
  context.flash_attn_type = LLAMA_FLASH_ATTN_TYPE_DISABLED;
  context.swa_full = !context.swa_full;
  const auto text = model_check_parameters(model, context);
  ASSERT_TRUE(text.has_value()) << text.error();
  EXPECT_THAT(*text, testing::StartsWith("model.n_gpu_layers=20 "));
  EXPECT_THAT(*text, testing::HasSubstr(" context.n_ctx=300 "));
  EXPECT_THAT(*text, testing::HasSubstr(" context.n_threads=3 context.n_threads_batch=5 "));

  // Reading starts from fresh defaults, so a changed value can only have come out of the text.
  llama_model_params model_back = llama_model_default_params();
  llama_context_params context_back = llama_context_default_params();
  ASSERT_TRUE(read_model_check_parameters(*text, model_back, context_back));
  EXPECT_EQ(model_back.n_gpu_layers, 20);
  EXPECT_EQ(model_back.load_mode, LLAMA_LOAD_MODE_NONE);
  EXPECT_EQ(context_back.n_threads, 3);
  EXPECT_EQ(context_back.rope_freq_base, 12345.678f);
  EXPECT_EQ(context_back.yarn_ext_factor, -0.1f);
  // Writing the read-back structs again and comparing whole texts covers the fields that have no
  // check of their own here, such as check_tensors, flash_attn_type and swa_full.
  EXPECT_EQ(model_check_parameters(model_back, context_back), text);
}

TEST(ModelCheckParameters, TextsThatDoNotNameEveryFieldOnceAreRefused) {
  const std::string good = parameters_of({});
  // Each entry but the empty one is the good text with a single defect. The replacements rely on
  // default options giving n_ctx=2048: if find returned npos, replace would throw. The count 10 is
  // the length of "n_ctx=2048", and -1 is out of range because n_ctx is unsigned.
  const std::vector<std::string> bad{
      "",
      good + " model.n_gpu_layers=-1",                                   // given twice
      good + " context.no_such_field=1",                                 // unknown
      good.substr(0, good.rfind(' ')),                                   // one missing
      good + " ",                                                        // an empty item
      std::string(good).replace(good.find("n_ctx=2048"), 10, "n_ctx=x"),  // not a number
      std::string(good).replace(good.find("n_ctx=2048"), 10, "n_ctx=-1"),  // out of range
      std::string(good).replace(good.find("model."), 6, "modal."),
  };
  for (const auto& text : bad) {
    // New structs for each text, so nothing a refused text may have written carries over into the
    // next case.
    llama_model_params model = llama_model_default_params();
    llama_context_params context = llama_context_default_params();
    EXPECT_FALSE(read_model_check_parameters(text, model, context)) << text;
  }
}

TEST(ModelCheckParameters, APointerThatCannotReachTheHelperIsRefused) {
  llama_context_params context = llama_context_default_params();
  // A function's address means nothing in another process, so a callback that is set must give an
  // error instead of being silently left out of the text.
  context.abort_callback = [](void*) { return false; };
  EXPECT_FALSE(model_check_parameters(llama_model_default_params(), context).has_value());
}

TEST(ModelCheckLibrary, IsTheLibrarysVersionAndCommit) {
  EXPECT_EQ(model_check_library(), std::string(llama_version()) + " " + ggml_commit());
}

// The key holds the load's own parameters, thread count included: the helper got the same text.
TEST(ModelCheck, APassedCheckIsRememberedUnderTheLoadsKeyAndSkipsTheNextCheck) {
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  LoadOptions options;
  options.num_ctx = 300;
  options.num_thread = 3;
  MemoryRecord record;
  // The default stop token has no stop source, so this check can never be given up. LoadCheck
  // holds only a pointer to the record, which must therefore outlive the loads that use it.
  const LoadCheck check{"sha256:0123", &record, {}};
  ASSERT_TRUE(load_llama_model(*backend, resolved(test::scripted_model()), options, check));
  const ModelCheckKey key{"sha256:0123", model_check_library(), parameters_of(options)};
  EXPECT_THAT(key.parameters, testing::HasSubstr("context.n_ctx=300 "));
  EXPECT_THAT(key.parameters, testing::HasSubstr("context.n_threads=3 "));
  // Comparing whole vectors proves both that the record was asked exactly once and that it was
  // asked with this very key.
  EXPECT_EQ(record.asked, std::vector<ModelCheckKey>{key});
  EXPECT_EQ(record.kept, std::vector<ModelCheckKey>{key});

  ASSERT_TRUE(load_llama_model(*backend, resolved(test::scripted_model()), options, check));
  // The second load asks again, making two, but finds the key and so reports no new pass: kept
  // stays at one.
  EXPECT_EQ(record.asked.size(), 2u);
  EXPECT_EQ(record.kept.size(), 1u);
}

// The library aborts on this file only when it computes: a load that skips the helper succeeds,
// one that runs it fails. A failure is not remembered.
TEST(ModelCheck, OnlyAMatchingRecordSkipsTheHelper) {
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  const auto file = resolved(test::negative_epsilon_model());
  MemoryRecord record;
  const LoadCheck check{"sha256:4567", &record, {}};
  ASSERT_FALSE(load_llama_model(*backend, file, {}, check).has_value());
  ASSERT_EQ(record.asked.size(), 1u);
  EXPECT_TRUE(record.kept.empty());

  // Plants the key of the failed check as though it had passed. The same load then succeeds, which
  // shows that a match alone decides whether the helper runs.
  record.kept.push_back(record.asked[0]);
  EXPECT_TRUE(load_llama_model(*backend, file, {}, check).has_value());

  // Another context length changes the parameter text and so the key. The planted entry no longer
  // matches, the helper runs and the load fails again; the next line does the same with another
  // content identity.
  LoadOptions longer;
  longer.num_ctx = 4096;
  EXPECT_FALSE(load_llama_model(*backend, file, longer, check).has_value());
  EXPECT_FALSE(load_llama_model(*backend, file, {}, {"sha256:89ab", &record, {}}).has_value());
  // Without a content identity the record is not asked.
  const std::size_t asked = record.asked.size();
  EXPECT_FALSE(load_llama_model(*backend, file, {}, {"", &record, {}}).has_value());
  EXPECT_EQ(record.asked.size(), asked);
}

TEST(ModelCheck, AGivenUpCheckFailsTheLoadAndIsNotRemembered) {
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  std::stop_source give_up;
  // The stop is requested before the load begins, so the result does not depend on how quickly the
  // check would have finished.
  give_up.request_stop();
  MemoryRecord record;
  const auto model = load_llama_model(*backend, resolved(test::scripted_model()), {},
                                      {"sha256:cdef", &record, give_up.get_token()});
  ASSERT_FALSE(model.has_value());
  EXPECT_EQ(backend_error_display(model.error()),
            "failed to load model: loading " + test::scripted_model().string() +
                ": the check of the file was given up");
  EXPECT_TRUE(record.kept.empty());
  // Assigning an error destroys the backend this test holds, so any share left over at the next
  // init would belong to the failed load.
  backend = std::unexpected(BackendError::load("released"));
  EXPECT_TRUE(init_llama_backend().has_value()) << "a given-up load holds no share";
}

}  // namespace
}  // namespace quorl
