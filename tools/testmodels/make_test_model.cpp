// Command-line front of the test-model generator.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "test_model.h"

namespace {

constexpr const char* kUsage =
    "usage:\n"
    "  quorl-make-test-model reply OUT.gguf TEXT [common options]\n"
    "      answers any ChatML prompt ending in \"<|im_start|>assistant\\n\" with TEXT\n"
    "  quorl-make-test-model scripted OUT.gguf --chain TOKEN... [--chain TOKEN...] [common]\n"
    "      maps each vocabulary token of a chain to the next one\n"
    "  quorl-make-test-model random OUT.gguf [--n-embd N] [--n-layer N] [--n-head N]\n"
    "      [--n-head-kv N] [--n-ff N] [--type f32|f16|q8_0] [--seed N] [common]\n"
    "common options: --pooling none|mean|cls|last  --n-ctx-train N  --embedding-length-out N\n"
    "  --chat-template  --damage duplicate-token|negative-norm-epsilon\n";

// The whole text must be a decimal number that fits 32 bits: "12x", "-1", an empty text and
// 4294967296 are all refused. `out` may already be changed when the trailing-text check fails.
bool parse_u32(std::string_view text, std::uint32_t& out) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// Returns the exit code, so callers can write `return fail(...)`. Usage mistakes shown with the
// full help exit with 2 instead.
int fail(const std::string& message) {
  std::fprintf(stderr, "quorl-make-test-model: %s\n", message.c_str());
  return 1;
}

}  // namespace

// All options are parsed into three specs whatever the kind, and only the matching one is used at
// the end. An option for another kind, such as --seed with "scripted", is accepted and has no
// effect. An unknown kind is noticed only after the options.
int main(int argc, char** argv) {
  using namespace quorl::testmodels;
  if (argc < 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const std::string kind = argv[1];
  const std::filesystem::path out = argv[2];
  ModelCommon common;
  RandomModelSpec random;
  ScriptedModelSpec scripted;
  std::string reply;
  int i = 3;
  if (kind == "reply") {
    if (argc < 4) return fail("reply needs a text");
    reply = argv[i++];
  }
  for (; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Only a look ahead. The `++i` at the end of the loop body steps over the value, while the two
    // options that take no single value `continue` before it.
    const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
    std::uint32_t* number = nullptr;
    if (arg == "--chain") {
      scripted.chains.emplace_back();
      // A chain runs up to the next argument that starts with "--", so "--chain a b c --seed 1"
      // gives a, b, c. A token whose text starts with "--" cannot be given this way.
      while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
        scripted.chains.back().push_back(argv[++i]);
      }
      continue;
    }
    if (arg == "--chat-template") {
      // The template comes from the vocabulary, so a vocabulary without one ends the program here.
      auto text = vocab_chat_template();
      if (!text) return fail(text.error());
      common.chat_template = *text;
      continue;
    }
    if (!value) return fail("missing value after " + std::string(arg));
    if (arg == "--pooling") {
      const std::string_view v = value;
      if (v == "none") {
        common.pooling = Pooling::None;
      } else if (v == "mean") {
        common.pooling = Pooling::Mean;
      } else if (v == "cls") {
        common.pooling = Pooling::Cls;
      } else if (v == "last") {
        common.pooling = Pooling::Last;
      } else {
        return fail("unknown pooling " + std::string(v));
      }
    } else if (arg == "--damage") {
      const std::string_view v = value;
      if (v == "duplicate-token") {
        common.damage = Damage::DuplicateToken;
      } else if (v == "negative-norm-epsilon") {
        common.damage = Damage::NegativeNormEpsilon;
      } else {
        return fail("unknown damage " + std::string(value));
      }
    } else if (arg == "--type") {
      const std::string_view v = value;
      if (v == "f32") {
        random.type = WeightType::F32;
      } else if (v == "f16") {
        random.type = WeightType::F16;
      } else if (v == "q8_0") {
        random.type = WeightType::Q8_0;
      } else {
        return fail("unknown weight type " + std::string(v));
      }
    } else if (arg == "--seed") {
      // Parsed as 32 bits, so seeds go up to 4294967295.
      std::uint32_t seed = 0;
      if (!parse_u32(value, seed)) return fail("bad seed");
      random.seed = seed;
    } else if (arg == "--n-ctx-train") {
      // These options only choose where the number goes; the shared check below parses it.
      number = &common.n_ctx_train;
    } else if (arg == "--embedding-length-out") {
      // `emplace` gives the optional a value first, so there is storage to point at. If parsing
      // then fails, the program exits before the placeholder is used.
      number = &common.embedding_length_out.emplace();
    } else if (arg == "--n-embd") {
      number = &random.n_embd;
    } else if (arg == "--n-layer") {
      number = &random.n_layer;
    } else if (arg == "--n-head") {
      number = &random.n_head;
    } else if (arg == "--n-head-kv") {
      number = &random.n_head_kv;
    } else if (arg == "--n-ff") {
      number = &random.n_ff;
    } else {
      return fail("unknown option " + std::string(arg));
    }
    // `number` is null for options that were handled completely above.
    if (number && !parse_u32(value, *number)) return fail("bad number after " + std::string(arg));
    ++i;
  }

  std::expected<void, std::string> written;
  if (kind == "reply") {
    written = write_chat_reply_model(out, reply, common);
  } else if (kind == "scripted") {
    // Copied only now, because common options may stand anywhere among the others.
    scripted.common = common;
    written = write_scripted_model(out, scripted);
  } else if (kind == "random") {
    random.common = common;
    written = write_random_model(out, random);
  } else {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!written) return fail(written.error());
  return 0;
}
