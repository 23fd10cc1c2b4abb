#include <algorithm>
#include <cmath>
#include <string>

#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-backend-llamacpp/llama_handles.h"
#include "quorl-backend-llamacpp/token_batch.h"
#include "quorl-backend-llamacpp/tokenize.h"

namespace quorl {
namespace {

constexpr std::int32_t kMinBatch = 512;

std::unexpected<BackendError> inference(const std::string& what, const std::string& why) {
  return std::unexpected(BackendError::inference(what + ": " + why));
}

// Scales the vector to unit length; an all-zero vector (or a sum that is not a number) stays.
void normalise(std::vector<float>& vector) {
  float sum = -0.0f;
  for (const float x : vector) sum += x * x;
  if (!(sum > 0.0f)) return;
  const float length = std::sqrt(sum);
  for (float& x : vector) x /= length;
}

}  // namespace

std::expected<std::vector<std::vector<float>>, BackendError> LlamaCppModel::embed(
    const EmbedRequest& request) {
  // The library sizes a pooled vector by the model's output length, which a model may set apart
  // from its embedding length; reading n_embd floats from it would run past its end.
  const auto n_embd = static_cast<std::size_t>(llama_model_n_embd_out(model_.get()));
  std::vector<std::vector<float>> vectors;
  if (request.texts.empty()) return vectors;
  // Without an output projection the pooled values are n_embd wide; a file that claims a longer
  // output makes the library abort on the read past them, so such a model is refused.
  if (const auto width = static_cast<std::size_t>(llama_model_n_embd(model_.get()));
      n_embd > width) {
    return inference("get embeddings failed",
                     "the model's pooled output length " + std::to_string(n_embd) +
                         " exceeds its embedding length " + std::to_string(width));
  }

  llama_context_params params = context_params();
  params.embeddings = true;
  const llama_vocab* vocab = llama_model_get_vocab(model_.get());
  for (const auto& text : request.texts) {
    LlamaContextPtr context = new_llama_context(model_.get(), params);
    if (!context)
      return inference("embed context creation failed", "null reference from llama.cpp");
    auto tokens = tokenize(vocab, text);
    if (!tokens) return inference("tokenization failed", tokens.error());
    if (tokens->size() > n_ctx_) tokens->resize(n_ctx_);
    if (tokens->empty()) {
      vectors.emplace_back(n_embd, 0.0f);
      continue;
    }
    TokenBatch batch(std::max(static_cast<std::int32_t>(n_ctx_), kMinBatch));
    for (std::size_t i = 0; i < tokens->size(); ++i) {
      // Cannot fail: the batch has room for n_ctx tokens.
      (void)batch.add((*tokens)[i], static_cast<llama_pos>(i), true);
    }
    if (const auto limit = any_model_decode_limit(params); tokens->size() > limit) {
      return inference("embed decode failed", decode_limit_text(tokens->size(), limit));
    }
    if (auto decoded = batch.decode(context.get()); !decoded) {
      return inference("embed decode failed", decoded.error());
    }
    const float* pooled = llama_get_embeddings_seq(context.get(), 0);
    if (!pooled) {
      return inference("get embeddings failed",
                       "Can't use sequence embeddings with a model supporting only "
                       "LLAMA_POOLING_TYPE_NONE");
    }
    // A reranking model pools each text into its scores, fewer values than n_embd.
    if (llama_pooling_type(context.get()) == LLAMA_POOLING_TYPE_RANK) {
      return inference("get embeddings failed", "a reranking model gives scores, not embeddings");
    }
    std::vector<float> vector(pooled, pooled + n_embd);
    normalise(vector);
    vectors.push_back(std::move(vector));
  }
  return vectors;
}

}  // namespace quorl
