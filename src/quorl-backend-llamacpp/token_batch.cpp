/*
 * Fills and evaluates a fixed-capacity llama.cpp batch for sequence 0, and works out how many
 * tokens one decode may take. Tokens are added one at a time and then decoded; decoding leaves the
 * batch filled, so it must be cleared before the next round. The limits come from context
 * parameters and model metadata, and the batch itself does not enforce them.
 */
#include "quorl-backend-llamacpp/token_batch.h"

#include <algorithm>
#include <optional>

namespace quorl {

TokenBatch::TokenBatch(std::int32_t capacity)
    : batch_(llama_batch_init(capacity, 0, 1)), capacity_(capacity) {}

TokenBatch::~TokenBatch() { llama_batch_free(batch_); }

std::expected<void, std::string> TokenBatch::add(llama_token token, llama_pos position,
                                                 bool output) {
  // The arrays were allocated for this many tokens, so the test must precede the writes: with
  // capacity 2, the third add fails and changes nothing.
  if (batch_.n_tokens >= capacity_) {
    return std::unexpected("Insufficient Space of " + std::to_string(capacity_));
  }
  const auto i = batch_.n_tokens;
  batch_.token[i] = token;
  batch_.pos[i] = position;
  batch_.n_seq_id[i] = 1;
  batch_.seq_id[i][0] = 0;
  batch_.logits[i] = output ? 1 : 0;
  ++batch_.n_tokens;
  return {};
}

std::expected<void, std::string> TokenBatch::decode(llama_context* context) const {
  const std::int32_t result = llama_decode(context, batch_);
  switch (result) {
    case 0:
      return {};
    case 1:
      return std::unexpected(std::string("Decode Error 1: NoKvCacheSlot"));
    case -1:
      return std::unexpected(std::string("Decode Error -1: n_tokens == 0"));
    default:
      return std::unexpected("Decode Error " + std::to_string(result) + ": unknown");
  }
}

std::uint32_t causal_decode_limit(const llama_context_params& params) {
  return std::min(params.n_ctx, params.n_batch);
}

// With n_ctx 4096, n_batch 2048 and n_ubatch 512, the causal limit is 2048 and this one 512.
std::uint32_t any_model_decode_limit(const llama_context_params& params) {
  return std::min(causal_decode_limit(params), params.n_ubatch);
}

namespace {

// The model's metadata value for `key`, or nothing when it has none.
std::optional<std::string> meta_value(const llama_model* model, const std::string& key) {
  std::string value(64, '\0');
  std::int32_t n = llama_model_meta_val_str(model, key.c_str(), value.data(), value.size());
  if (n < 0) return std::nullopt;
  // The call returns the full length without the terminator, even when it cut the text: a
  // 64-character value returns 64, so the buffer grows to 65 and the value is read again.
  if (static_cast<std::size_t>(n) >= value.size()) {
    value.assign(static_cast<std::size_t>(n) + 1, '\0');
    n = llama_model_meta_val_str(model, key.c_str(), value.data(), value.size());
    if (n < 0) return std::nullopt;
  }
  value.resize(static_cast<std::size_t>(n));
  return value;
}

}  // namespace

bool has_causal_attention(const llama_model* model) {
  // The library sets these without reading the key: diffusion models and the Gemma embedding
  // architecture attend both ways.
  if (llama_model_is_diffusion(model)) return false;
  const auto architecture = meta_value(model, "general.architecture");
  if (!architecture) return true;
  if (*architecture == "gemma-embedding") return false;
  // An absent key compares unequal to "false", so attention counts as causal by default.
  return meta_value(model, *architecture + ".attention.causal") != "false";
}

std::string decode_limit_text(std::size_t tokens, std::uint32_t limit) {
  return std::to_string(tokens) + " tokens exceed the " + std::to_string(limit) +
         " that one decode can take";
}

}  // namespace quorl
