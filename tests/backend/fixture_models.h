// The models the engine's tests run against, generated on first use into the build folder.
#pragma once

#include <filesystem>

#include "quorl-core/resolved_model.h"

namespace quorl::test {

// A resolved model with only the weight file's path set: all that a load reads.
inline ResolvedModel resolved(const std::filesystem::path& path) {
  ResolvedModel model;
  model.model_path = path;
  return model;
}

// Scripted, no chat template, no pooling key. Last prompt token -> generated tokens:
//   "Ċ"             -> "Hello" "!" " I" " am" " a" " tiny" " scripted" " model" "." <|im_end|>
//   " quiet"        -> <|im_end|>
//   " loop"         -> " ping" " pong" " ping" " pong" ... (never ends)
//   " split"        -> the two byte tokens of "é", then <|im_end|>
//   " show"         -> <|im_start|> " marker" <|im_end|>
//   <|im_start|>    -> " marker" <|im_end|>
const std::filesystem::path& scripted_model();
// The same chains with the vocabulary's ChatML template.
const std::filesystem::path& chatml_template_model();
// The same chains with a template the library does not recognise.
const std::filesystem::path& unknown_template_model();
// The same chains with attention that is not causal (every token sees every other one).
const std::filesystem::path& noncausal_model();
// The scripted model with rank pooling, as a reranking model has.
const std::filesystem::path& rank_pooling_model();
// The scripted model with two equal vocabulary entries, on which llama.cpp aborts while loading.
const std::filesystem::path& duplicate_token_model();
// The scripted model with a negative normalisation epsilon: it loads, and the library aborts in
// its first computation.
const std::filesystem::path& negative_epsilon_model();
// Random weights (n_embd 64, two layers), mean pooling.
const std::filesystem::path& random_model();
// The random model with a pooled output length of 4 ("llama.embedding_length_out").
const std::filesystem::path& short_output_model();
// The random model claiming a pooled output length of 128, longer than its embedding length.
const std::filesystem::path& long_output_model();

inline constexpr const char* kScriptedReply = "Hello! I am a tiny scripted model.";

}  // namespace quorl::test
