// Small GGUF model files for tests, demos and benchmarks, written with ggml's gguf writer.
//
// Every model is a llama-architecture model that borrows the tokenizer of llama.cpp's
// vocabulary-only file models/ggml-vocab-qwen2.gguf (151936 tokens, byte-level BPE, the ChatML
// markers "<|im_start|>" and "<|im_end|>" are special tokens, "<|im_end|>" and "<|endoftext|>"
// end a turn). Token texts below are the vocabulary's own spellings: a space is "Ġ", a line feed
// "Ċ", and bytes that are not printable ASCII have their byte-level stand-ins.
//
// Scripted models. All layer weights are zero, so the residual stream at the output is the
// embedding of the last token. Every token that has a successor gets its own unit vector as its
// embedding, and the output row of the successor gets the same unit vector, so the model maps that
// token to its successor with logit 800 against 0 for every other token: greedy sampling and
// top-p 0.9 / temperature 0.7 both follow the chain exactly. The model has no memory beyond the
// last token: a token may have only one successor (a chain may cycle), and at most 64 tokens may
// have one. Tokens without a successor get a zero embedding (flat logits).
//
// The chat reply model, as the chat program's tests and demo use it:
//
//   write_chat_reply_model(path, "Hello! I am a tiny scripted model.");
//
// Given any ChatML prompt that ends with "<|im_start|>assistant\n" (whose last token is "Ċ"),
// it replies with exactly that text and then "<|im_end|>", which ends the generation.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quorl::testmodels {

// The pooling type written into the file; `Absent` writes no key (the library's default, none).
enum class Pooling { Absent, None, Mean, Cls, Last, Rank };

// Damage written into a model on purpose, for tests of what a broken file does.
enum class Damage {
  None,
  // The vocabulary's second token gets the text of its first ("!" for '"', one changed byte):
  // two equal entries, on which this llama.cpp fails an assertion and aborts while loading.
  DuplicateToken,
  // A negative normalisation epsilon: the file loads, and this llama.cpp fails an assertion and
  // aborts in the first computation with it.
  NegativeNormEpsilon,
};

// Settings shared by every kind of test model.
struct ModelCommon {
  Pooling pooling = Pooling::Absent;
  // False writes "llama.attention.causal" = false: every token attends to every other one.
  bool causal_attention = true;
  std::uint32_t n_ctx_train = 4096;
  // Written as "llama.embedding_length_out" when present: the length the library gives pooled
  // embedding vectors, which a model may set apart from its embedding length.
  std::optional<std::uint32_t> embedding_length_out;
  // Written as "tokenizer.chat_template" when present. `vocab_chat_template()` gives the ChatML
  // template of the qwen2 vocabulary.
  std::optional<std::string> chat_template;
  // The vocabulary file; empty means the qwen2 vocabulary of the llama.cpp source tree.
  std::filesystem::path vocab_path;
  Damage damage = Damage::None;
};

struct ScriptedModelSpec {
  // Each chain is a sequence of token texts; every token maps to the one after it.
  std::vector<std::vector<std::string>> chains;
  ModelCommon common;
};

enum class WeightType { F32, F16, Q8_0 };

struct RandomModelSpec {
  std::uint32_t n_embd = 64;
  std::uint32_t n_layer = 2;
  std::uint32_t n_head = 1;
  std::uint32_t n_head_kv = 1;
  std::uint32_t n_ff = 128;
  WeightType type = WeightType::F32;  // of the matrices; norms stay F32
  std::uint64_t seed = 1;
  ModelCommon common;
};

// Writes a scripted model; fails on an unknown token text, a token given two successors or more
// than 64 tokens with a successor.
std::expected<void, std::string> write_scripted_model(const std::filesystem::path& path,
                                                      const ScriptedModelSpec& spec);

// Writes a scripted model that answers any ChatML prompt ending in "<|im_start|>assistant\n" with
// `reply` followed by "<|im_end|>". Fails when `reply` is empty or cannot be spelled with distinct
// tokens (a reply with many repeated words may not be).
std::expected<void, std::string> write_chat_reply_model(const std::filesystem::path& path,
                                                        const std::string& reply,
                                                        ModelCommon common = {});

// Writes a model of the given shape with random weights (deterministic for a seed).
std::expected<void, std::string> write_random_model(const std::filesystem::path& path,
                                                    const RandomModelSpec& spec);

// The token texts that spell `text` (UTF-8 bytes) without using any token twice nor any token of
// `avoid`, longest tokens first; the chain a chat reply model follows.
std::expected<std::vector<std::string>, std::string> spell_with_distinct_tokens(
    const std::string& text, const std::vector<std::string>& avoid = {},
    const std::filesystem::path& vocab_path = {});

// The vocabulary's own chat template (ChatML).
std::expected<std::string, std::string> vocab_chat_template(
    const std::filesystem::path& vocab_path = {});

// The number of parameters of a random model of that shape (with the qwen2 vocabulary).
std::uint64_t random_model_parameters(const RandomModelSpec& spec);

}  // namespace quorl::testmodels
