/*
 * Answers one generate request: the prompt is tokenized and decoded as one batch, then tokens are
 * sampled, passed to the callback as text and decoded in turn, one at a time. Each call makes its
 * own context, sampler and stream decoder, so earlier turns count only if the request carries
 * them. A failure can come after some text has already gone to the callback.
 */
#include <algorithm>
#include <vector>

#include "quorl-backend-llamacpp/chat_prompt.h"
#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-backend-llamacpp/llama_handles.h"
#include "quorl-backend-llamacpp/token_batch.h"
#include "quorl-backend-llamacpp/tokenize.h"
#include "quorl-backend-llamacpp/utf8_stream_decoder.h"

namespace quorl {
namespace {

constexpr std::int32_t kDefaultBudget = 256;
constexpr float kDefaultTemperature = 0.8f;
constexpr std::int32_t kMinBatch = 512;

std::unexpected<BackendError> inference(const std::string& what, const std::string& why) {
  return std::unexpected(BackendError::inference(what + ": " + why));
}

LlamaSamplerPtr make_sampler(const Options& options) {
  const float temperature = options.temperature.value_or(kDefaultTemperature);
  llama_sampler_chain_params params{};
  params.no_perf = false;
  LlamaSamplerPtr chain(llama_sampler_chain_init(params));
  if (temperature <= 0.0f) {
    // Greedy alone. Held in a chain all the same: a chain keeps its candidate buffer (one entry per
    // vocabulary token) from token to token, where a bare sampler allocates it for every token.
    llama_sampler_chain_add(chain.get(), llama_sampler_init_greedy());
    return chain;
  }
  // The order matters: top-k and top-p narrow the candidates, the temperature reshapes what is
  // left, and the seeded draw comes last because it picks the token. The chain owns each sampler
  // added to it.
  if (options.top_k) {
    llama_sampler_chain_add(chain.get(),
                            llama_sampler_init_top_k(static_cast<std::int32_t>(*options.top_k)));
  }
  if (options.top_p)
    llama_sampler_chain_add(chain.get(), llama_sampler_init_top_p(*options.top_p, 1));
  llama_sampler_chain_add(chain.get(), llama_sampler_init_temp(temperature));
  // Only the low 32 bits count, so 4294967301 draws like 5; without a seed it is 0, which makes
  // runs repeatable.
  const auto seed = static_cast<std::uint32_t>(options.seed.value_or(0) & 0xFFFFFFFFu);
  llama_sampler_chain_add(chain.get(), llama_sampler_init_dist(seed));
  return chain;
}

// The bytes of a token's piece, special tokens rendered as their text.
std::string piece_bytes(const llama_vocab* vocab, llama_token token) {
  std::string bytes(8, '\0');
  std::int32_t n = llama_token_to_piece(vocab, token, bytes.data(), 8, 0, true);
  // A negative result is the size needed, negated: an 11-byte piece gives -11, and the second call
  // gets 11 bytes. Widening before the negation keeps the smallest int32 from overflowing.
  if (n < 0) {
    bytes.assign(static_cast<std::size_t>(-static_cast<std::int64_t>(n)), '\0');
    n = llama_token_to_piece(vocab, token, bytes.data(), static_cast<std::int32_t>(bytes.size()), 0,
                             true);
    if (n < 0) return {};
  }
  bytes.resize(static_cast<std::size_t>(n));
  return bytes;
}

}  // namespace

std::expected<GenerationStats, BackendError> LlamaCppModel::generate(
    const GenerateRequest& request, const TokenCallback& on_token) {
  const llama_context_params params = context_params();
  LlamaContextPtr context = new_llama_context(model_.get(), params);
  if (!context) return inference("context creation failed", "null reference from llama.cpp");

  const llama_vocab* vocab = llama_model_get_vocab(model_.get());
  std::vector<llama_token> tokens;
  {
    const std::string prompt = prompt_text(model_.get(), request);
    auto tokenized = tokenize(vocab, prompt);
    if (!tokenized) return inference("tokenization failed", tokenized.error());
    tokens = std::move(*tokenized);
  }
  // Absent, zero and negative limits all mean the default; the budget is thus positive, and the
  // unsigned cast in the loop is exact.
  const std::int32_t budget = request.options.num_predict && *request.options.num_predict > 0
                                  ? *request.options.num_predict
                                  : kDefaultBudget;

  TokenBatch batch(std::max(static_cast<std::int32_t>(n_ctx_), kMinBatch));
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    // Output is requested for the last prompt token alone, the one the first sample is drawn from.
    auto added = batch.add(tokens[i], static_cast<llama_pos>(i), i + 1 == tokens.size());
    if (!added) return inference("batch add failed", added.error());
  }
  const auto limit = has_causal_attention(model_.get()) ? causal_decode_limit(params)
                                                        : any_model_decode_limit(params);
  // Checked ahead of the decode, so that an overlong prompt comes back as an error stating its
  // length and the limit.
  if (tokens.size() > limit) {
    return inference("decode failed", decode_limit_text(tokens.size(), limit));
  }
  if (auto decoded = batch.decode(context.get()); !decoded) {
    return inference("decode failed", decoded.error());
  }

  const LlamaSamplerPtr sampler = make_sampler(request.options);
  Utf8StreamDecoder decoder;
  const auto prompt_tokens = static_cast<std::uint32_t>(tokens.size());
  std::uint32_t position = prompt_tokens;
  std::uint32_t generated = 0;
  while (generated < static_cast<std::uint32_t>(budget)) {
    // The last batch entry is the one with output: index 4 after a five-token prompt, then 0 for
    // each single-token batch.
    const llama_token token = llama_sampler_sample(sampler.get(), context.get(), batch.size() - 1);
    if (llama_vocab_is_eog(vocab, token)) break;
    const std::string bytes = piece_bytes(vocab, token);
    if (!bytes.empty()) {
      std::string text = decoder.feed(bytes);
      // Empty text is not sent, yet its token is still counted and decoded. A true return from the
      // callback stops the run before the current token is counted.
      if (!text.empty() && on_token(std::move(text))) break;
    }
    batch.clear();
    if (auto added = batch.add(token, static_cast<llama_pos>(position), true); !added) {
      return inference("batch add failed", added.error());
    }
    ++generated;
    ++position;
    // With a context of 512 and a 510-token prompt, the second token takes position 511 and the
    // run ends at 512: it is sent and counted, but not decoded, as no room is left for a
    // successor.
    if (position >= n_ctx_) break;
    if (auto decoded = batch.decode(context.get()); !decoded) {
      return inference("decode failed", decoded.error());
    }
  }
  return GenerationStats{prompt_tokens, generated};
}

}  // namespace quorl
