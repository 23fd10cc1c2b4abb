/*
 * Runs a loaded model's embed call end to end and compares both the vectors it returns and the
 * exact text of its errors. The fixture loads a mean-pooled random model with a small context for
 * the tests on ordinary requests, while the tests on limits, pooling and output length load an
 * engine of their own. A request goes to the model in one call and comes back either as one vector
 * per text, in request order, or as a single error for the whole call. An engine must be released
 * before another is loaded, because the library's backend can be initialised only once at a time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine_fixture.h"
#include "fixture_models.h"

namespace quorl {
namespace {

EmbedRequest texts(std::vector<std::string> list) {
  EmbedRequest request;
  request.texts = std::move(list);
  return request;
}

// The models' vocabulary has the words used here as single tokens with their leading space, so n
// copies of " ping" are n tokens and the tests can aim at a limit exactly.
std::string repeated(const std::string& piece, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += piece;
  return text;
}

// Summed in double so that rounding over 64 squares stays far below the 1e-5 the tests allow.
double length(const std::vector<float>& v) {
  double sum = 0;
  for (const float x : v) sum += static_cast<double>(x) * x;
  return std::sqrt(sum);
}

class EmbedTest : public testing::Test {
 protected:
  void SetUp() override {
    LoadOptions options;
    options.num_ctx = 256;
    engine_ = test::load_engine(test::random_model(), options);
    // A fatal failure in SetUp skips the test body, so the tests can use the model without
    // checking it again.
    ASSERT_TRUE(engine_.model);
  }
  test::Engine engine_;
};

TEST_F(EmbedTest, OneUnitVectorPerTextAndZerosForNoTokens) {
  const auto vectors = engine_.model->embed(texts({"Hello world", "", "Another text entirely"}));
  ASSERT_TRUE(vectors.has_value()) << backend_error_display(vectors.error());
  ASSERT_EQ(vectors->size(), 3u);
  for (const auto& v : *vectors) ASSERT_EQ(v.size(), 64u);
  EXPECT_NEAR(length((*vectors)[0]), 1.0, 1e-5);
  EXPECT_NEAR(length((*vectors)[2]), 1.0, 1e-5);
  // With no tokens there is nothing to pool or to scale. The exact comparison would also catch NaN
  // values, which dividing by a length of zero would give.
  EXPECT_EQ((*vectors)[1], std::vector<float>(64, 0.0f));
  EXPECT_NE((*vectors)[0], (*vectors)[2]);

  // Every text gets a fresh context: the same text alone gives the same vector.
  const auto alone = engine_.model->embed(texts({"Another text entirely"}));
  ASSERT_TRUE(alone.has_value());
  EXPECT_EQ(alone->front(), (*vectors)[2]);

  const auto none = engine_.model->embed(texts({}));
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());
}

TEST_F(EmbedTest, LongTextIsCutToTheContextLength) {
  const auto vectors =
      engine_.model->embed(texts({repeated(" ping pong", 200), repeated(" ping pong", 128)}));
  ASSERT_TRUE(vectors.has_value()) << backend_error_display(vectors.error());
  // The first text is 400 tokens and the second 256, exactly the context length. Cutting 400 to
  // 256 leaves 128 whole pairs, so both texts are computed from the same tokens.
  EXPECT_EQ((*vectors)[0], (*vectors)[1]);
}

TEST_F(EmbedTest, FailureOnTheLastTextReturnsOnlyTheError) {
  // The length is given because a plain literal would end at the NUL; the NUL is the third byte,
  // hence position 2 in the message.
  const auto vectors = engine_.model->embed(texts({"one", "two", std::string("th\0ree", 6)}));
  ASSERT_FALSE(vectors.has_value());
  EXPECT_EQ(
      backend_error_display(vectors.error()),
      "inference failed: tokenization failed: nul byte found in provided data at position: 2");
}

TEST(EmbedLimits, TextBeyondWhatOneDecodeTakesFailsBeforeDecoding) {
  LoadOptions options;
  // The context must be larger than the text: at 256 the 600 tokens would be cut to fit and the
  // call would succeed.
  options.num_ctx = 1024;
  auto engine = test::load_engine(test::random_model(), options);
  ASSERT_TRUE(engine.model);
  const auto vectors = engine.model->embed(texts({"fine", repeated(" ping", 600)}));
  ASSERT_FALSE(vectors.has_value());
  EXPECT_EQ(backend_error_display(vectors.error()),
            "inference failed: embed decode failed: 600 tokens exceed the 512 that one decode can "
            "take");
}

TEST(EmbedPooling, ModelWithoutPoolingFails) {
  auto engine = test::load_engine(test::scripted_model());
  ASSERT_TRUE(engine.model);
  const auto vectors = engine.model->embed(texts({"Hello"}));
  ASSERT_FALSE(vectors.has_value());
  EXPECT_EQ(backend_error_display(vectors.error()),
            "inference failed: get embeddings failed: Can't use sequence embeddings with a model "
            "supporting only LLAMA_POOLING_TYPE_NONE");
}

TEST(EmbedPooling, RerankingModelFailsInsteadOfReadingPastItsScores) {
  auto engine = test::load_engine(test::rank_pooling_model());
  ASSERT_TRUE(engine.model);
  const auto vectors = engine.model->embed(texts({"Hello"}));
  ASSERT_FALSE(vectors.has_value());
  EXPECT_EQ(backend_error_display(vectors.error()),
            "inference failed: get embeddings failed: a reranking model gives scores, not "
            "embeddings");
}

// The library gives a pooled vector of the model's output length; a model that sets it below its
// embedding length gets vectors of that length, never values read past the library's vector.
TEST(EmbedOutputLength, VectorsHaveTheModelsPooledOutputLength) {
  LoadOptions options;
  options.num_ctx = 256;
  auto full = test::load_engine(test::random_model(), options);
  ASSERT_TRUE(full.model);
  const auto wide = full.model->embed(texts({"Hello world"}));
  ASSERT_TRUE(wide.has_value()) << backend_error_display(wide.error());
  // Frees the first model and its backend share, without which the next load would fail. The
  // vectors in wide are its own copies and stay valid.
  full = {};

  auto engine = test::load_engine(test::short_output_model(), options);
  ASSERT_TRUE(engine.model);
  const auto vectors = engine.model->embed(texts({"Hello world", ""}));
  ASSERT_TRUE(vectors.has_value()) << backend_error_display(vectors.error());
  ASSERT_EQ(vectors->size(), 2u);
  ASSERT_EQ((*vectors)[0].size(), 4u);
  EXPECT_NEAR(length((*vectors)[0]), 1.0, 1e-5);
  EXPECT_EQ((*vectors)[1], std::vector<float>(4, 0.0f));

  // The same weights pool to the same values: the short vector is the head of the full one.
  std::vector<float> head(wide->front().begin(), wide->front().begin() + 4);
  const double head_length = length(head);
  ASSERT_GT(head_length, 0.0);
  for (std::size_t i = 0; i < 4; ++i) {
    // Both vectors were scaled to length 1, the full one over 64 values, so its head is shorter
    // than 1 and must be scaled again. A head of 0.3, 0.4, 0, 0 has length 0.5 and becomes 0.6,
    // 0.8, 0, 0.
    EXPECT_NEAR((*vectors)[0][i], head[i] / head_length, 1e-4) << "component " << i;
  }
}

// The library would read the claimed 128 values out of 64 and abort the process.
TEST(EmbedOutputLength, ModelClaimingAnOutputLongerThanItsEmbeddingIsRefused) {
  auto engine = test::load_engine(test::long_output_model());
  ASSERT_TRUE(engine.model);
  const auto vectors = engine.model->embed(texts({"Hello world"}));
  ASSERT_FALSE(vectors.has_value());
  EXPECT_EQ(backend_error_display(vectors.error()),
            "inference failed: get embeddings failed: the model's pooled output length 128 "
            "exceeds its embedding length 64");
}

}  // namespace
}  // namespace quorl
