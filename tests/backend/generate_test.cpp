/*
 * Drives text generation on small models and compares the delivered pieces, the token counts and
 * the error texts. In the scripted models the last prompt token picks the chain that follows, so a
 * prompt's ending decides the output and the words before it only add to the count. Pieces
 * collects what the callback receives and can stop a run, while the returned statistics count
 * tokens; the two can differ, and several tests check just that. Pieces keeps adding across runs,
 * so a test has to clear it before a further run whose text it compares.
 */
#include <gtest/gtest.h>

#include "engine_fixture.h"
#include "fixture_models.h"

namespace quorl {
namespace {

using test::Pieces;

// The line feed at the very end matters: it is the token that starts the scripted reply. The
// prompt has five markers and five line feeds, which leaves 9 of its 19 tokens for the text.
constexpr const char* kChatPrompt =
    "<|im_start|>system\nYou are helpful.<|im_end|>\n<|im_start|>user\nHi there<|im_end|>\n"
    "<|im_start|>assistant\n";

// Leaves every option unset, so a test that uses it directly sees the defaults for budget,
// sampling and seed.
GenerateRequest prompt_request(std::string prompt) {
  GenerateRequest request;
  request.prompt = std::move(prompt);
  return request;
}

// The chat program's sampling.
GenerateRequest chat_request(std::string prompt) {
  auto request = prompt_request(std::move(prompt));
  request.options.num_predict = 1024;
  request.options.temperature = 0.7f;
  request.options.top_p = 0.9f;
  return request;
}

class GenerateTest : public testing::Test {
 protected:
  void SetUp() override {
    engine_ = test::load_engine(test::scripted_model());
    ASSERT_TRUE(engine_.model);
  }

  std::expected<GenerationStats, BackendError> run(const GenerateRequest& request) {
    return engine_.model->generate(request, pieces_.callback());
  }

  test::Engine engine_;
  Pieces pieces_;
};

TEST_F(GenerateTest, ChatPromptGetsTheScriptedReplyUntilEndOfTurn) {
  const auto stats = run(chat_request(kChatPrompt));
  ASSERT_TRUE(stats.has_value()) << backend_error_display(stats.error());
  EXPECT_EQ(pieces_.joined(), test::kScriptedReply);
  EXPECT_EQ(pieces_.pieces.front(), "Hello");
  // Equal because each reply token is a whole piece of text here; the end-of-turn token is neither
  // delivered nor counted.
  EXPECT_EQ(stats->generated_tokens, pieces_.pieces.size());
  // Each ChatML marker is one token: 6 markers, 6 line feeds and 7 tokens of text.
  EXPECT_EQ(stats->prompt_tokens, 19u);
}

TEST_F(GenerateTest, EverySamplerSettingFollowsTheChain) {
  struct Sampling {
    std::optional<float> temperature;
    std::optional<float> top_p;
    std::optional<std::uint32_t> top_k;
    std::optional<std::uint64_t> seed;
  };
  // The cases cover unset options, a temperature of zero and below, and seeds on both sides of the
  // 32-bit limit: 4294967295 is the largest 32-bit value and 4294967296 the first beyond it. The
  // scripted chain is strong enough to give the same reply even at temperature 1.5.
  for (const auto& s :
       std::vector<Sampling>{{std::nullopt, std::nullopt, std::nullopt, std::nullopt},
                             {0.0f, std::nullopt, std::nullopt, std::nullopt},
                             {-1.0f, 0.9f, 40, std::nullopt},
                             {0.7f, 0.9f, std::nullopt, 4294967296ull},
                             {1.5f, std::nullopt, 5, 4294967295ull}}) {
    pieces_.pieces.clear();
    auto request = prompt_request(kChatPrompt);
    request.options.temperature = s.temperature;
    request.options.top_p = s.top_p;
    request.options.top_k = s.top_k;
    request.options.seed = s.seed;
    ASSERT_TRUE(run(request).has_value());
    // The 99 only labels the case with no temperature in a failure message.
    EXPECT_EQ(pieces_.joined(), test::kScriptedReply) << s.temperature.value_or(99);
  }
}

TEST_F(GenerateTest, EndOfTurnAsFirstTokenDeliversNothing) {
  const auto stats = run(chat_request("be quiet"));
  ASSERT_TRUE(stats.has_value());
  EXPECT_TRUE(pieces_.pieces.empty());
  // The prompt is two tokens, "be" and " quiet", with no start token added.
  EXPECT_EQ(*stats, (GenerationStats{2, 0}));
}

TEST_F(GenerateTest, CallbackStoppingAtTheFirstPieceCountsNothing) {
  pieces_.stop_after = 1;
  const auto stats = run(chat_request(kChatPrompt));
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(pieces_.pieces, std::vector<std::string>{"Hello"});
  // A token is counted only once the callback has let the run go on. The piece that stops it is
  // therefore delivered but not counted: stopping at piece 1 gives 0, and stopping at piece 3
  // gives 2.
  EXPECT_EQ(stats->generated_tokens, 0u);
}

TEST_F(GenerateTest, CallbackStoppingLaterCountsTheTokensBefore) {
  pieces_.stop_after = 3;
  const auto stats = run(chat_request("go loop"));
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(pieces_.joined(), " ping pong ping");
  EXPECT_EQ(stats->generated_tokens, 2u);
}

TEST_F(GenerateTest, BudgetBoundsThePieces) {
  // An unset, zero or negative budget means 256. The loop chain never ends by itself and the
  // default context of 2048 has ample room, so the budget alone stops these runs.
  const std::vector<std::pair<std::optional<std::int32_t>, std::size_t>> cases{
      {std::nullopt, 256}, {0, 256}, {-4, 256}, {1, 1}, {5, 5}};
  for (const auto& [num_predict, expected] : cases) {
    pieces_.pieces.clear();
    auto request = prompt_request("go loop");
    request.options.num_predict = num_predict;
    const auto stats = run(request);
    ASSERT_TRUE(stats.has_value());
    EXPECT_EQ(pieces_.pieces.size(), expected) << num_predict.value_or(0);
    EXPECT_EQ(stats->generated_tokens, expected);
    // The size check above does not end the test, and front() on an empty vector is undefined.
    if (!pieces_.pieces.empty()) {
      EXPECT_EQ(pieces_.pieces.front(), " ping");
    }
  }
}

TEST_F(GenerateTest, SplitCharacterArrivesWholeWithTheSecondToken) {
  const auto stats = run(chat_request("now split"));
  ASSERT_TRUE(stats.has_value());
  // The two bytes of é come from two tokens. The first alone is not valid UTF-8 and is held back
  // until the second completes it, so one piece stands for two generated tokens.
  EXPECT_EQ(pieces_.pieces, std::vector<std::string>{"\xC3\xA9"});
  EXPECT_EQ(stats->generated_tokens, 2u);
}

TEST_F(GenerateTest, SpecialTokensAreParsedInThePromptAndRenderedInPieces) {
  // The marker counts as one token, giving two for the prompt. Read as plain text it would not be
  // the last token, and the chain to " marker" would not start.
  ASSERT_EQ(run(chat_request("hello<|im_start|>")), (GenerationStats{2, 1}));
  EXPECT_EQ(pieces_.joined(), " marker");

  pieces_.pieces.clear();
  ASSERT_TRUE(run(chat_request("please show")).has_value());
  EXPECT_EQ(pieces_.joined(), "<|im_start|> marker");
}

TEST_F(GenerateTest, MessagesWithoutATemplateUseThePrompt) {
  // The prompt and the messages lead to different results on purpose: this prompt ends in " quiet"
  // and delivers nothing, while a rendered chat would end in a line feed and bring the scripted
  // reply.
  auto request = chat_request("be quiet");
  request.messages = {{"user", "Hi"}};
  ASSERT_TRUE(run(request).has_value());
  EXPECT_TRUE(pieces_.pieces.empty());
}

TEST_F(GenerateTest, PromptErrors) {
  // An empty prompt is an error here, raised by the decode of zero tokens, whereas embedding an
  // empty text succeeds with zeros.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"", "inference failed: decode failed: Decode Error -1: n_tokens == 0"},
      {std::string("abc\0def", 7),
       "inference failed: tokenization failed: nul byte found in provided data at position: 3"}};
  for (const auto& [prompt, text] : cases) {
    const auto stats = run(prompt_request(prompt));
    ASSERT_FALSE(stats.has_value());
    EXPECT_EQ(stats.error().kind, BackendError::Kind::Inference);
    EXPECT_EQ(backend_error_display(stats.error()), text);
  }
  EXPECT_TRUE(pieces_.pieces.empty());
}

std::string repeated(const std::string& piece, std::size_t n) {
  std::string text;
  for (std::size_t i = 0; i < n; ++i) text += piece;
  return text;
}

TEST(GenerateContext, StopsAtTheContextLength) {
  LoadOptions options;
  options.num_ctx = 256;
  auto engine = test::load_engine(test::scripted_model(), options);
  ASSERT_TRUE(engine.model);

  Pieces pieces;
  const auto stats = engine.model->generate(prompt_request("go loop"), pieces.callback());
  ASSERT_TRUE(stats.has_value());
  // Two prompt tokens leave 254 of the 256 places, which is less than the default budget of 256,
  // so the context ends the run first.
  EXPECT_EQ(*stats, (GenerationStats{2, 254}));
  EXPECT_EQ(pieces.pieces.size(), 254u);

  // A prompt of exactly n_ctx tokens still gets its first token.
  pieces.pieces.clear();
  // 255 markers and " loop" fill all 256 places. The first new token comes from the result of
  // decoding the prompt and needs no place of its own; a second would first need the new token
  // decoded.
  const auto full = engine.model->generate(prompt_request(repeated("<|im_start|>", 255) + " loop"),
                                           pieces.callback());
  ASSERT_TRUE(full.has_value());
  EXPECT_EQ(*full, (GenerationStats{256, 1}));
  EXPECT_EQ(pieces.pieces, std::vector<std::string>{" ping"});
}

TEST(GenerateContext, PromptsBeyondWhatOneDecodeTakesFailBeforeDecoding) {
  LoadOptions options;
  options.num_ctx = 256;
  auto engine = test::load_engine(test::scripted_model(), options);
  ASSERT_TRUE(engine.model);
  Pieces pieces;

  // 300 tokens fit the batch of 512 but not the context of 256, so the check before the decode
  // reports them. The 513 tokens further down already fail while the batch is being filled, which
  // gives the other message.
  const auto beyond_context =
      engine.model->generate(prompt_request(repeated(" ping", 300)), pieces.callback());
  ASSERT_FALSE(beyond_context.has_value());
  EXPECT_EQ(backend_error_display(beyond_context.error()),
            "inference failed: decode failed: 300 tokens exceed the 256 that one decode can take");

  const auto beyond_batch =
      engine.model->generate(prompt_request(repeated(" ping", 513)), pieces.callback());
  ASSERT_FALSE(beyond_batch.has_value());
  EXPECT_EQ(backend_error_display(beyond_batch.error()),
            "inference failed: batch add failed: Insufficient Space of 512");
  EXPECT_TRUE(pieces.pieces.empty());
}

// Without causal attention the library takes at most n_ubatch (512) tokens in one decode, and
// aborts on more: such a prompt must fail before it is decoded.
TEST(GenerateContext, NonCausalModelTakesAtMostOneMicroBatch) {
  // Loaded with the default context, whose batch holds 2048 tokens, so 600 get past the filling of
  // the batch and meet the limit of 512.
  auto engine = test::load_engine(test::noncausal_model());
  ASSERT_TRUE(engine.model);
  Pieces pieces;
  const auto stats =
      engine.model->generate(prompt_request(repeated(" ping", 600)), pieces.callback());
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(backend_error_display(stats.error()),
            "inference failed: decode failed: 600 tokens exceed the 512 that one decode can take");
  EXPECT_TRUE(pieces.pieces.empty());

  // 511 words and " quiet" make exactly 512 tokens, the most that is accepted. The chain ends at
  // once, so the run needs no further decode.
  const auto fits =
      engine.model->generate(prompt_request(repeated(" ping", 511) + " quiet"), pieces.callback());
  ASSERT_TRUE(fits.has_value());
  EXPECT_EQ(*fits, (GenerationStats{512, 0}));
}

TEST(GenerateContext, PromptLongerThanTheDefaultBatchFails) {
  auto engine = test::load_engine(test::scripted_model());
  ASSERT_TRUE(engine.model);
  Pieces pieces;
  // One token more than the batch of 2048 that goes with the default context.
  const auto stats =
      engine.model->generate(prompt_request(repeated(" ping", 2049)), pieces.callback());
  ASSERT_FALSE(stats.has_value());
  EXPECT_EQ(backend_error_display(stats.error()),
            "inference failed: batch add failed: Insufficient Space of 2048");
}

TEST(GenerateTemplate, MessagesGoThroughTheModelsChatTemplate) {
  auto engine = test::load_engine(test::chatml_template_model());
  ASSERT_TRUE(engine.model);
  Pieces pieces;
  auto request = chat_request("be quiet");
  request.messages = {{"system", "You are helpful."}, {"user", "Hi there"}};
  const auto stats = engine.model->generate(request, pieces.callback());
  ASSERT_TRUE(stats.has_value());
  EXPECT_EQ(pieces.joined(), test::kScriptedReply);
  // The same count as the handwritten chat prompt, which holds the same two messages and opens the
  // assistant's turn.
  EXPECT_EQ(stats->prompt_tokens, 19u);

  // A message holding a NUL byte is left out; with none left the prompt is used.
  pieces.pieces.clear();
  request.messages = {{"user", std::string("a\0b", 3)}};
  ASSERT_EQ(engine.model->generate(request, pieces.callback()), (GenerationStats{2, 0}));
  EXPECT_TRUE(pieces.pieces.empty());

  request.messages = {
      {"system", "You are helpful."}, {"user", std::string("a\0b", 3)}, {"user", "Hi there"}};
  // Only the message with the NUL is dropped, not the whole conversation: the other two again make
  // 19 tokens, and the reply is 9.
  ASSERT_EQ(engine.model->generate(request, pieces.callback()), (GenerationStats{19, 9}));
}

TEST(GenerateTemplate, UnrecognisedTemplateUsesThePrompt) {
  auto engine = test::load_engine(test::unknown_template_model());
  ASSERT_TRUE(engine.model);
  Pieces pieces;
  auto request = chat_request("be quiet");
  request.messages = {{"user", "Hi"}};
  // Two prompt tokens and no output show that "be quiet" was used rather than the messages.
  ASSERT_EQ(engine.model->generate(request, pieces.callback()), (GenerationStats{2, 0}));
}

TEST(GenerateRandomModel, AnyTextWithConsistentStatistics) {
  auto engine = test::load_engine(test::random_model());
  ASSERT_TRUE(engine.model);
  // Each call collects into its own Pieces, so the returned texts can be compared without clearing
  // anything.
  const auto sample = [&](std::optional<std::uint64_t> seed, std::optional<float> temperature) {
    Pieces pieces;
    auto request = prompt_request("Once upon a time");
    request.options.num_predict = 24;
    request.options.seed = seed;
    request.options.temperature = temperature;
    const auto stats = engine.model->generate(request, pieces.callback());
    EXPECT_TRUE(stats.has_value());
    if (stats) {
      EXPECT_EQ(stats->prompt_tokens, 4u);
      EXPECT_LE(stats->generated_tokens, 24u);
      // Random weights can produce bytes that do not complete a character, so there may be fewer
      // pieces than tokens but not more.
      EXPECT_LE(pieces.pieces.size(), stats->generated_tokens);
    }
    return pieces.joined();
  };
  const auto first = sample(std::nullopt, std::nullopt);
  // Without a seed every call starts from seed 0; only the seed's low 32 bits count.
  EXPECT_EQ(sample(std::nullopt, std::nullopt), first);
  EXPECT_EQ(sample(std::nullopt, 0.8f), first);
  EXPECT_EQ(sample(0, std::nullopt), first);
  EXPECT_EQ(sample(4294967296ull, std::nullopt), first);
  // 4294967303 is 2 to the power of 32 plus 7, so its low 32 bits are 7; in the same way
  // 4294967296 above comes down to 0.
  EXPECT_EQ(sample(7, std::nullopt), sample(4294967303ull, std::nullopt));
  EXPECT_NE(sample(7, std::nullopt), first);
  // At a temperature of zero or below the likeliest token is taken and nothing is drawn at random,
  // so different seeds give the same text.
  EXPECT_EQ(sample(7, 0.0f), sample(8, -2.0f));
}

}  // namespace
}  // namespace quorl
