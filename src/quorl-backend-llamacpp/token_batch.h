// A llama.cpp token batch of fixed capacity for one sequence, and its evaluation.
#pragma once

#include <llama.h>

#include <cstdint>
#include <expected>
#include <string>

namespace quorl {

class TokenBatch {
 public:
  explicit TokenBatch(std::int32_t capacity);
  ~TokenBatch();
  TokenBatch(const TokenBatch&) = delete;
  TokenBatch& operator=(const TokenBatch&) = delete;

  // Adds `token` at `position` of sequence 0; fails with "Insufficient Space of {}" when full.
  std::expected<void, std::string> add(llama_token token, llama_pos position, bool output);
  void clear() { batch_.n_tokens = 0; }
  std::int32_t size() const { return batch_.n_tokens; }

  // Evaluates the batch; fails with "Decode Error {}: ..." for a non-zero result.
  std::expected<void, std::string> decode(llama_context* context) const;

 private:
  llama_batch batch_;
  std::int32_t capacity_;
};

// The most tokens that one decode of a context made with `params` takes, for a model with causal
// attention (`n_batch` bounded by `n_ctx`) or for every model (also bounded by `n_ubatch`).
std::uint32_t causal_decode_limit(const llama_context_params& params);
std::uint32_t any_model_decode_limit(const llama_context_params& params);

// Whether contexts of the model use causal attention: false where the file says so
// ("<arch>.attention.causal") or where the library always decides so for the architecture.
bool has_causal_attention(const llama_model* model);

// "{} tokens exceed the {} that one decode can take".
std::string decode_limit_text(std::size_t tokens, std::uint32_t limit);

}  // namespace quorl
