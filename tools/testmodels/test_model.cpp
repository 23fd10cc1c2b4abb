/*
 * Writes small llama-architecture GGUF files that take their tokenizer from an existing vocabulary
 * file and compute their weights on the fly. The scripted writer encodes "this token is followed
 * by that one" in the embedding and output matrices, the chat-reply writer turns a text into such
 * a chain, and the random writer fills matrices from a seed. Scripted and random models share one
 * path: open the vocabulary, copy its tokenizer keys, set the hyperparameters, plan the tensors,
 * then stream them to disk. The metadata must be complete before `write_model`, which writes it
 * ahead of the tensor data.
 */
#include "test_model.h"

#include <ggml.h>
#include <gguf.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace quorl::testmodels {
namespace {

// Each token with a successor needs an embedding dimension of its own, so this is also the most
// such tokens a scripted model can hold.
constexpr std::uint32_t kScriptedEmbd = 64;
// Sets the chosen token far apart from the rest. An embedding with a single 1 in 64 places has a
// root mean square of 1/8, so normalising makes it about 8 and this factor about 800, against 0
// for the other tokens.
constexpr float kScriptedOutputNorm = 100.0f;
constexpr const char* kTokensKey = "tokenizer.ggml.tokens";
constexpr const char* kTemplateKey = "tokenizer.chat_template";

struct GgufFree {
  void operator()(gguf_context* ctx) const { gguf_free(ctx); }
};
using GgufPtr = std::unique_ptr<gguf_context, GgufFree>;

struct GgmlFree {
  void operator()(ggml_context* ctx) const { ggml_free(ctx); }
};
using GgmlPtr = std::unique_ptr<ggml_context, GgmlFree>;

// The result of `fclose` is dropped here, so a writer has to flush and check before the file
// closes.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileClose>;

// An empty path selects the vocabulary whose location was set at build time.
std::filesystem::path vocab_file(const std::filesystem::path& given) {
  if (!given.empty()) return given;
  return std::filesystem::path(QUORL_TESTMODELS_VOCAB);
}

// Guarantees that the token list exists, so `vocab_size` and `token_ids` use the key's index
// without checking it.
std::expected<GgufPtr, std::string> open_vocab(const std::filesystem::path& given) {
  const auto path = vocab_file(given);
  // Reads the metadata only: no tensor data is allocated or loaded.
  gguf_init_params params{true, nullptr};
  GgufPtr ctx(gguf_init_from_file(path.string().c_str(), params));
  if (!ctx) return std::unexpected("cannot read vocabulary " + path.string());
  if (gguf_find_key(ctx.get(), kTokensKey) < 0) {
    return std::unexpected("no token list in " + path.string());
  }
  return ctx;
}

std::int64_t vocab_size(const gguf_context* vocab) {
  return static_cast<std::int64_t>(gguf_get_arr_n(vocab, gguf_find_key(vocab, kTokensKey)));
}

// `emplace` keeps the first entry, so a text that occurs twice maps to its lowest id.
std::unordered_map<std::string, std::int32_t> token_ids(const gguf_context* vocab) {
  const auto key = gguf_find_key(vocab, kTokensKey);
  const auto n = gguf_get_arr_n(vocab, key);
  std::unordered_map<std::string, std::int32_t> ids;
  ids.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    ids.emplace(gguf_get_arr_str(vocab, key, i), static_cast<std::int32_t>(i));
  }
  return ids;
}

// The byte-level stand-in of one byte, as GPT-2 style vocabularies spell it.
std::string byte_text(unsigned char byte) {
  static const std::array<char32_t, 256> table = [] {
    std::array<char32_t, 256> t{};
    char32_t next = 256;
    for (int b = 0; b < 256; ++b) {
      // Printable bytes stand for themselves and the others are numbered from 256 in byte order.
      // Newline (10) becomes 266, written "Ċ", and space (32) becomes 288, written "Ġ".
      const bool printable = (b >= 33 && b <= 126) || (b >= 161 && b <= 172) || (b >= 174);
      t[b] = printable ? static_cast<char32_t>(b) : next++;
    }
    return t;
  }();
  const char32_t cp = table[byte];
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else {
    // Two UTF-8 bytes are enough, as 68 bytes are remapped and the highest code point is 323.
    // Space, 0x120, becomes C4 A0.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

// One tensor of the file: its shape and a filler for its float rows.
struct TensorPlan {
  std::string name;
  // ggml order: `ne0` is the length of a row and `ne1` the number of rows.
  std::int64_t ne0 = 0;
  std::int64_t ne1 = 1;
  ggml_type type = GGML_TYPE_F32;
  // `out` points to `ne0` floats that are already zero, so a filler only has to write the other
  // values.
  std::function<void(std::int64_t row, float* out)> fill;
};

// `src` must hold `rows * ne0` floats. `out` ends up exactly as large as these rows are in the
// file, and the caller writes all of it.
void convert_rows(ggml_type type, const std::vector<float>& src, std::int64_t rows,
                  std::int64_t ne0, std::vector<char>& out) {
  out.resize(ggml_row_size(type, ne0) * rows);
  switch (type) {
    case GGML_TYPE_F32:
      std::copy_n(reinterpret_cast<const char*>(src.data()), out.size(), out.data());
      return;
    case GGML_TYPE_F16:
      ggml_fp32_to_fp16_row(src.data(), reinterpret_cast<ggml_fp16_t*>(out.data()), rows * ne0);
      return;
    default:
      // The start is 0 because `src` holds just this chunk, not the whole tensor. For Q8_0, 32
      // floats become 34 bytes, so a row of 64 takes 68.
      ggml_quantize_chunk(type, src.data(), out.data(), 0, rows, ne0, nullptr);
      return;
  }
}

// `n_head` must not be 0, since the rotary dimension is computed as `n_embd / n_head`.
void set_hparams(gguf_context* ctx, std::uint32_t n_embd, std::uint32_t n_layer,
                 std::uint32_t n_head, std::uint32_t n_head_kv, std::uint32_t n_ff,
                 std::uint32_t n_vocab, const ModelCommon& common) {
  gguf_set_val_str(ctx, "general.architecture", "llama");
  gguf_set_val_str(ctx, "general.name", "quorl test model");
  gguf_set_val_u32(ctx, "llama.context_length", common.n_ctx_train);
  gguf_set_val_u32(ctx, "llama.embedding_length", n_embd);
  if (common.embedding_length_out)
    gguf_set_val_u32(ctx, "llama.embedding_length_out", *common.embedding_length_out);
  gguf_set_val_u32(ctx, "llama.block_count", n_layer);
  gguf_set_val_u32(ctx, "llama.feed_forward_length", n_ff);
  gguf_set_val_u32(ctx, "llama.attention.head_count", n_head);
  gguf_set_val_u32(ctx, "llama.attention.head_count_kv", n_head_kv);
  gguf_set_val_u32(ctx, "llama.rope.dimension_count", n_embd / n_head);
  gguf_set_val_f32(ctx, "llama.rope.freq_base", 10000.0f);
  gguf_set_val_f32(ctx, "llama.attention.layer_norm_rms_epsilon",
                   common.damage == Damage::NegativeNormEpsilon ? -1e-6f : 1e-6f);
  gguf_set_val_u32(ctx, "llama.vocab_size", n_vocab);
  // Written only to switch causal attention off; otherwise the key is left out.
  if (!common.causal_attention) gguf_set_val_bool(ctx, "llama.attention.causal", false);
  // `Absent` leaves the key out entirely, which is not the same as `None`, which writes an
  // explicit 0.
  switch (common.pooling) {
    case Pooling::Absent:
      break;
    case Pooling::None:
      gguf_set_val_u32(ctx, "llama.pooling_type", 0);
      break;
    case Pooling::Mean:
      gguf_set_val_u32(ctx, "llama.pooling_type", 1);
      break;
    case Pooling::Cls:
      gguf_set_val_u32(ctx, "llama.pooling_type", 2);
      break;
    case Pooling::Last:
      gguf_set_val_u32(ctx, "llama.pooling_type", 3);
      break;
    case Pooling::Rank:
      gguf_set_val_u32(ctx, "llama.pooling_type", 4);
      break;
  }
}

// The file's metadata: the vocabulary's tokenizer keys and the model's own.
GgufPtr model_metadata(const gguf_context* vocab, const ModelCommon& common) {
  GgufPtr ctx(gguf_init_empty());
  // Copies every key of the vocabulary file, tokenizer or not, which is why the loop below has to
  // prune.
  gguf_set_kv(ctx.get(), vocab);
  // Drop everything that is not the tokenizer; the architecture keys are written afresh.
  for (std::int64_t i = gguf_get_n_kv(ctx.get()) - 1; i >= 0; --i) {
    // Copied, because the removal frees the stored key text. The walk runs from the end, so a
    // removal shifts only keys that were already visited.
    const std::string key = gguf_get_key(ctx.get(), i);
    // The vocabulary's own chat template goes as well, so a model has one only when
    // `common.chat_template` asks for it.
    if (key.rfind("tokenizer.", 0) != 0 || key == kTemplateKey) {
      gguf_remove_key(ctx.get(), key.c_str());
    }
  }
  if (common.chat_template)
    gguf_set_val_str(ctx.get(), kTemplateKey, common.chat_template->c_str());
  // Gives token 1 the text of token 0 and keeps the number of tokens, so the list still fits the
  // tensor shapes.
  if (common.damage == Damage::DuplicateToken) {
    const auto key = gguf_find_key(vocab, kTokensKey);
    std::vector<const char*> tokens(gguf_get_arr_n(vocab, key));
    for (std::size_t i = 0; i < tokens.size(); ++i) tokens[i] = gguf_get_arr_str(vocab, key, i);
    if (tokens.size() >= 2) tokens[1] = tokens[0];
    gguf_set_arr_str(ctx.get(), kTokensKey, tokens.data(), tokens.size());
  }
  return ctx;
}

// Adds the planned tensors to `meta`, then writes metadata and data to a temporary file and
// renames it to `path`. The fillers run here, at most 256 rows at a time, so memory use does not
// grow with the number of rows. `meta` must not contain tensors yet, because a plan's index is
// also used as its tensor index.
std::expected<void, std::string> write_model(const std::filesystem::path& path, gguf_context* meta,
                                             const std::vector<TensorPlan>& plans) {
  // Holds tensor descriptions only: the last argument turns off allocation of their data.
  GgmlPtr tensors(ggml_init({ggml_tensor_overhead() * (plans.size() + 1), nullptr, true}));
  if (!tensors) return std::unexpected(std::string("ggml_init failed"));
  for (const auto& plan : plans) {
    // Quantized types pack a row in whole blocks. Q8_0 has blocks of 32 floats, so rows of 64 fit
    // and rows of 48 are refused.
    if (plan.ne0 % ggml_blck_size(plan.type) != 0) {
      return std::unexpected("tensor " + plan.name + " rows do not fit the weight type's blocks");
    }
    ggml_tensor* t = plan.ne1 == 1
                         ? ggml_new_tensor_1d(tensors.get(), plan.type, plan.ne0)
                         : ggml_new_tensor_2d(tensors.get(), plan.type, plan.ne0, plan.ne1);
    ggml_set_name(t, plan.name.c_str());
    // This also assigns the tensor's aligned offset, which the write loop reads back.
    gguf_add_tensor(meta, t);
  }

  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  auto tmp = path;
  // The random suffix keeps two writers of the same model apart. Staying in the target's folder
  // keeps the rename within one file system.
  tmp += ".tmp" + std::to_string(std::random_device{}());
  {
    // The enclosing block closes the file before the rename, as Windows does not rename a file
    // that is held open this way.
    FilePtr file(std::fopen(tmp.string().c_str(), "wb"));
    if (!file) return std::unexpected("cannot create " + tmp.string());
    // `true` writes only the metadata and tensor descriptions, padded to where the data begins.
    // The loop below supplies the data.
    if (!gguf_write_to_file_ptr(meta, file.get(), true)) {
      std::filesystem::remove(tmp, ec);
      return std::unexpected("cannot write " + tmp.string());
    }
    std::size_t written = 0;
    std::vector<float> rows;
    std::vector<char> bytes;
    bool ok = true;
    for (std::size_t i = 0; i < plans.size() && ok; ++i) {
      const auto& plan = plans[i];
      const std::size_t offset = gguf_get_tensor_offset(meta, static_cast<std::int64_t>(i));
      static const char zeros[64] = {};
      // Fills the gap up to the tensor's aligned offset. With an alignment of 32, a tensor that
      // ends at 68 is followed by 28 zero bytes, as the next one starts at 96.
      while (written < offset && ok) {
        const std::size_t n = std::min(offset - written, sizeof zeros);
        ok = std::fwrite(zeros, 1, n, file.get()) == n;
        written += n;
      }
      constexpr std::int64_t kChunk = 256;
      // Tensor offsets count from the start of the data section, right after the metadata.
      for (std::int64_t row = 0; row < plan.ne1 && ok; row += kChunk) {
        // The last chunk may be shorter: 600 rows are written as 256, 256 and 88.
        const std::int64_t n = std::min(kChunk, plan.ne1 - row);
        // Cleared again for every chunk, since fillers rely on zeros and the buffer still holds
        // the previous rows.
        rows.assign(static_cast<std::size_t>(n * plan.ne0), 0.0f);
        for (std::int64_t r = 0; r < n; ++r) plan.fill(row + r, rows.data() + r * plan.ne0);
        convert_rows(plan.type, rows, n, plan.ne0, bytes);
        ok = std::fwrite(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
        written += bytes.size();
      }
    }
    // Flushing here brings out errors such as a full disk that buffering had hidden, before the
    // file takes its final name.
    if (!ok || std::fflush(file.get()) != 0) {
      file.reset();
      std::filesystem::remove(tmp, ec);
      return std::unexpected("cannot write " + tmp.string());
    }
  }
  // Only now does `path` change, so a write that failed earlier leaves an existing model there as
  // it was.
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return std::unexpected("cannot move the model into " + path.string());
  }
  return {};
}

// Does nothing, because rows arrive already zeroed.
void fill_zero(std::int64_t, float*) {}

ggml_type ggml_type_of(WeightType type) {
  switch (type) {
    case WeightType::F16:
      return GGML_TYPE_F16;
    case WeightType::Q8_0:
      return GGML_TYPE_Q8_0;
    case WeightType::F32:
      break;
  }
  return GGML_TYPE_F32;
}

// The tensors of a llama-architecture model; `matrix` and `norm` fill the layer weights.
std::vector<TensorPlan> llama_tensors(std::int64_t n_embd, std::int64_t n_layer, std::int64_t n_ff,
                                      std::int64_t n_embd_kv, ggml_type matrix_type,
                                      const std::function<std::function<void(std::int64_t, float*)>(
                                          const std::string&, std::int64_t fan_in)>& matrix,
                                      const std::function<void(std::int64_t, float*)>& norm) {
  std::vector<TensorPlan> plans;
  for (std::int64_t l = 0; l < n_layer; ++l) {
    // The short names passed to `matrix`, such as "blk.0.q", feed the random seed. Changing one
    // changes the weights that a given seed produces.
    const std::string p = "blk." + std::to_string(l) + ".";
    plans.push_back({p + "attn_norm.weight", n_embd, 1, GGML_TYPE_F32, norm});
    plans.push_back({p + "attn_q.weight", n_embd, n_embd, matrix_type, matrix(p + "q", n_embd)});
    // Keys and values project to the narrower `n_embd_kv` when heads share them, so these two have
    // fewer rows than the query matrix.
    plans.push_back({p + "attn_k.weight", n_embd, n_embd_kv, matrix_type, matrix(p + "k", n_embd)});
    plans.push_back({p + "attn_v.weight", n_embd, n_embd_kv, matrix_type, matrix(p + "v", n_embd)});
    plans.push_back(
        {p + "attn_output.weight", n_embd, n_embd, matrix_type, matrix(p + "o", n_embd)});
    plans.push_back({p + "ffn_norm.weight", n_embd, 1, GGML_TYPE_F32, norm});
    plans.push_back({p + "ffn_gate.weight", n_embd, n_ff, matrix_type, matrix(p + "g", n_embd)});
    // The only layer matrix that takes `n_ff` inputs, so its row length and fan-in differ from the
    // others.
    plans.push_back({p + "ffn_down.weight", n_ff, n_embd, matrix_type, matrix(p + "d", n_ff)});
    plans.push_back({p + "ffn_up.weight", n_embd, n_ff, matrix_type, matrix(p + "u", n_embd)});
  }
  return plans;
}

// A small, fast, seedable generator of uniform floats in [-1, 1).
struct SplitMix {
  std::uint64_t state;
  float next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    // Uses the top 24 bits, which a float holds exactly. Dividing by 2^23 gives a value from 0 to
    // just under 2, so 0 maps to -1, 2^23 maps to 0, and 1 is not reached.
    return static_cast<float>(z >> 40) / static_cast<float>(1 << 23) - 1.0f;
  }
};

// Mixes the tensor name into the seed, so that tensors of one model get different number streams
// and the same seed and name give the same one again.
std::uint64_t name_seed(std::uint64_t seed, const std::string& name) {
  std::uint64_t h = seed ^ 0xCBF29CE484222325ull;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ull;
  return h;
}

}  // namespace

// The layer matrices are all zero, so a block adds nothing and the hidden state stays the current
// token's embedding. The prediction therefore depends on the last token alone, which is why a
// token can have only one successor. A token without one embeds as zeros and favours no output.
std::expected<void, std::string> write_scripted_model(const std::filesystem::path& path,
                                                      const ScriptedModelSpec& spec) {
  auto vocab = open_vocab(spec.common.vocab_path);
  if (!vocab) return std::unexpected(vocab.error());
  const auto ids = token_ids(vocab->get());
  const std::int64_t n_vocab = vocab_size(vocab->get());

  std::unordered_map<std::int32_t, std::int32_t> successor;
  for (const auto& chain : spec.chains) {
    std::vector<std::int32_t> chain_ids;
    for (const auto& text : chain) {
      const auto it = ids.find(text);
      if (it == ids.end()) return std::unexpected("unknown token text \"" + text + "\"");
      chain_ids.push_back(it->second);
    }
    // A chain A, B, C records A to B and B to C. Its last token gets no successor from it, and a
    // chain of one token adds nothing.
    for (std::size_t i = 0; i + 1 < chain_ids.size(); ++i) {
      const auto [it, added] = successor.emplace(chain_ids[i], chain_ids[i + 1]);
      // The same pair may appear in several chains; only a different successor is an error.
      if (!added && it->second != chain_ids[i + 1]) {
        return std::unexpected("token \"" + chain[i] + "\" is given two successors");
      }
    }
  }
  if (successor.size() > kScriptedEmbd) {
    return std::unexpected("more than " + std::to_string(kScriptedEmbd) +
                           " tokens have a successor");
  }
  // Slot s of token t: its embedding is e_s, and the output row of its successor has a 1 at s.
  std::unordered_map<std::int32_t, std::int64_t> slot;
  std::unordered_map<std::int32_t, std::vector<std::int64_t>> output_slots;
  for (const auto& [token, next] : successor) {
    // The size before insertion numbers the slots 0, 1, 2 and so on. Which token gets which slot
    // follows the map's order and does not affect predictions, since embedding and output use the
    // same slot.
    const auto s = static_cast<std::int64_t>(slot.size());
    slot.emplace(token, s);
    // Several tokens may lead to the same one. With A to C and B to C, the output row of C has a 1
    // in both slots.
    output_slots[next].push_back(s);
  }

  auto meta = model_metadata(vocab->get(), spec.common);
  set_hparams(meta.get(), kScriptedEmbd, 1, 1, 1, kScriptedEmbd,
              static_cast<std::uint32_t>(n_vocab), spec.common);
  // Marks the file as F16, which the matrices are.
  gguf_set_val_u32(meta.get(), "general.file_type", 1);

  const auto ones = [](std::int64_t, float* out) { std::fill_n(out, kScriptedEmbd, 1.0f); };
  auto plans = llama_tensors(
      kScriptedEmbd, 1, kScriptedEmbd, kScriptedEmbd, GGML_TYPE_F16,
      [](const std::string&, std::int64_t) { return std::function(fill_zero); }, ones);
  // The fillers refer to the local maps `slot` and `output_slots`, which is fine only because
  // `write_model` runs them before this function returns.
  plans.insert(plans.begin(), {"token_embd.weight", kScriptedEmbd, n_vocab, GGML_TYPE_F16,
                               [&slot](std::int64_t row, float* out) {
                                 const auto it = slot.find(static_cast<std::int32_t>(row));
                                 if (it != slot.end()) out[it->second] = 1.0f;
                               }});
  plans.push_back(
      {"output_norm.weight", kScriptedEmbd, 1, GGML_TYPE_F32,
       [](std::int64_t, float* out) { std::fill_n(out, kScriptedEmbd, kScriptedOutputNorm); }});
  plans.push_back({"output.weight", kScriptedEmbd, n_vocab, GGML_TYPE_F16,
                   [&output_slots](std::int64_t row, float* out) {
                     const auto it = output_slots.find(static_cast<std::int32_t>(row));
                     if (it == output_slots.end()) return;
                     for (const auto s : it->second) out[s] = 1.0f;
                   }});
  return write_model(path, meta.get(), plans);
}

// Goes through the text from the left and takes the longest unused token at each position, without
// going back on a choice. With tokens "a" and "aa", the text "aaa" becomes "aa", "a". No token
// repeats because the scripted model allows just one successor per token. An empty text gives an
// empty list.
std::expected<std::vector<std::string>, std::string> spell_with_distinct_tokens(
    const std::string& text, const std::vector<std::string>& avoid,
    const std::filesystem::path& vocab_path) {
  auto vocab = open_vocab(vocab_path);
  if (!vocab) return std::unexpected(vocab.error());
  const auto ids = token_ids(vocab->get());
  std::unordered_set<std::string> used(avoid.begin(), avoid.end());
  std::vector<std::string> tokens;
  constexpr std::size_t kLongest = 48;
  std::size_t pos = 0;
  while (pos < text.size()) {
    bool found = false;
    for (std::size_t len = std::min(kLongest, text.size() - pos); len > 0 && !found; --len) {
      std::string spelled;
      // Works on bytes, so a token may end in the middle of a multi-byte character, just as in the
      // vocabulary itself. The limit of 48 counts bytes of the text too.
      for (std::size_t i = 0; i < len; ++i) spelled += byte_text(text[pos + i]);
      if (!used.contains(spelled) && ids.contains(spelled)) {
        used.insert(spelled);
        tokens.push_back(std::move(spelled));
        pos += len;
        found = true;
      }
    }
    if (!found) {
      return std::unexpected("cannot spell the text with distinct tokens at byte " +
                             std::to_string(pos));
    }
  }
  return tokens;
}

// A ChatML prompt ends in a newline after "assistant", so the chain starts at the newline token,
// runs through the reply and ends in "<|im_end|>". A reply of n tokens needs n + 1 successors, so
// at most 63 tokens fit.
std::expected<void, std::string> write_chat_reply_model(const std::filesystem::path& path,
                                                        const std::string& reply,
                                                        ModelCommon common) {
  if (reply.empty()) return std::unexpected(std::string("the reply is empty"));
  // Both frame tokens are off limits for the reply: the newline already leads to its first token,
  // and the end marker has to come last.
  auto spelled = spell_with_distinct_tokens(reply, {"Ċ", "<|im_end|>"}, common.vocab_path);
  if (!spelled) return std::unexpected(spelled.error());
  std::vector<std::string> chain{"Ċ"};
  chain.insert(chain.end(), spelled->begin(), spelled->end());
  chain.push_back("<|im_end|>");
  return write_scripted_model(path, ScriptedModelSpec{{chain}, std::move(common)});
}

std::expected<void, std::string> write_random_model(const std::filesystem::path& path,
                                                    const RandomModelSpec& spec) {
  // The zero checks stand first, so the remainders are never computed with a zero divisor.
  // Embedding 64 with 4 heads and 2 key/value heads passes; 3 key/value heads are refused.
  if (spec.n_embd == 0 || spec.n_layer == 0 || spec.n_head == 0 || spec.n_head_kv == 0 ||
      spec.n_ff == 0 || spec.n_embd % spec.n_head != 0 || spec.n_head % spec.n_head_kv != 0) {
    return std::unexpected(std::string("inconsistent model shape"));
  }
  auto vocab = open_vocab(spec.common.vocab_path);
  if (!vocab) return std::unexpected(vocab.error());
  const std::int64_t n_vocab = vocab_size(vocab->get());
  const std::int64_t n_embd = spec.n_embd;
  // The width of a head times the number of key/value heads: 64 / 4 * 2 = 32.
  const std::int64_t n_embd_kv = n_embd / spec.n_head * spec.n_head_kv;
  const ggml_type type = ggml_type_of(spec.type);

  auto meta = model_metadata(vocab->get(), spec.common);
  set_hparams(meta.get(), spec.n_embd, spec.n_layer, spec.n_head, spec.n_head_kv, spec.n_ff,
              static_cast<std::uint32_t>(n_vocab), spec.common);
  gguf_set_val_u32(meta.get(), "general.file_type",
                   spec.type == WeightType::F32 ? 0 : (spec.type == WeightType::F16 ? 1 : 7));

  const std::uint64_t seed = spec.seed;
  // Rows are seeded by tensor name and row index, so a row is the same whatever the chunking.
  const auto random_matrix = [seed](const std::string& name, std::int64_t fan_in) {
    // Keeps the size of a weighted sum about the same whatever the row length. For 64 inputs the
    // scale is 1/8, so weights lie between -0.125 and 0.125.
    const float scale = 1.0f / std::sqrt(static_cast<float>(fan_in));
    const std::uint64_t base = name_seed(seed, name);
    // Captures plain values only, so the filler stays valid after `random_matrix` has returned.
    return std::function([base, scale, fan_in](std::int64_t row, float* out) {
      SplitMix rng{base + static_cast<std::uint64_t>(row) * 0x9E3779B97F4A7C15ull};
      for (std::int64_t i = 0; i < fan_in; ++i) out[i] = rng.next() * scale;
    });
  };
  const auto ones = [n_embd](std::int64_t, float* out) { std::fill_n(out, n_embd, 1.0f); };
  // Every matrix row has ne0 = fan_in elements except ffn_down, whose rows hold n_ff.
  auto plans = llama_tensors(n_embd, spec.n_layer, spec.n_ff, n_embd_kv, type, random_matrix, ones);
  plans.insert(plans.begin(),
               {"token_embd.weight", n_embd, n_vocab, type, random_matrix("token_embd", n_embd)});
  plans.push_back({"output_norm.weight", n_embd, 1, GGML_TYPE_F32, ones});
  plans.push_back({"output.weight", n_embd, n_vocab, type, random_matrix("output", n_embd)});
  return write_model(path, meta.get(), plans);
}

// Reads the template that `model_metadata` strips, so a caller can put it back through
// `common.chat_template`.
std::expected<std::string, std::string> vocab_chat_template(
    const std::filesystem::path& vocab_path) {
  auto vocab = open_vocab(vocab_path);
  if (!vocab) return std::unexpected(vocab.error());
  const auto key = gguf_find_key(vocab->get(), kTemplateKey);
  if (key < 0) return std::unexpected(std::string("the vocabulary has no chat template"));
  // Copied into a string, because the text belongs to the vocabulary context, which is freed on
  // return.
  return std::string(gguf_get_val_str(vocab->get(), key));
}

std::uint64_t random_model_parameters(const RandomModelSpec& spec) {
  // A fixed token count instead of the one in the vocabulary file, so no file is read. The result
  // matches a written model only if its vocabulary has this many tokens.
  constexpr std::uint64_t kVocab = 151936;
  const std::uint64_t e = spec.n_embd;
  const std::uint64_t kv = spec.n_head ? e / spec.n_head * spec.n_head_kv : 0;
  // Two norms, the query and output matrices, the key and value matrices, and three feed-forward
  // matrices. With e = 64, kv = 32 and n_ff = 128 that is 128 + 8192 + 4096 + 24576 = 36992 per
  // layer.
  const std::uint64_t layer = 2 * e + 2 * e * e + 2 * e * kv + 3 * e * spec.n_ff;
  // Outside the layers come the token embedding and output matrices, each `kVocab * e`, and the
  // final norm.
  return 2 * kVocab * e + e + spec.n_layer * layer;
}

}  // namespace quorl::testmodels
