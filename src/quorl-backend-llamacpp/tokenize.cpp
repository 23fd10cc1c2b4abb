/*
 * Runs llama_tokenize in at most two passes: the first with an estimated buffer, the second with
 * the size the library asked for. Text with a NUL, or too long for a 32-bit length, is refused
 * before the library is called.
 */
#include "quorl-backend-llamacpp/tokenize.h"

#include <climits>

namespace quorl {

std::expected<std::vector<llama_token>, std::string> tokenize(const llama_vocab* vocab,
                                                              std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos) {
    return std::unexpected("nul byte found in provided data at position: " + std::to_string(nul));
  }
  if (text.size() > static_cast<std::size_t>(INT32_MAX)) {
    return std::unexpected(std::string("out of range integral type conversion attempted"));
  }
  const auto length = static_cast<std::int32_t>(text.size());
  // Room for one token per byte and the start and end tokens covers nearly every text.
  std::vector<llama_token> tokens(std::min<std::size_t>(text.size() + 2, INT32_MAX));
  std::int32_t count = llama_tokenize(vocab, text.data(), length, tokens.data(),
                                      static_cast<std::int32_t>(tokens.size()), true, true);
  if (count < 0) {
    // INT32_MIN has no positive 32-bit counterpart, so it must be caught before the negation
    // below.
    if (count == INT32_MIN) {
      return std::unexpected(std::string("out of range integral type conversion attempted"));
    }
    // A negative count is the room needed: -12 resizes the buffer to exactly 12 tokens.
    tokens.resize(static_cast<std::size_t>(-count));
    count = llama_tokenize(vocab, text.data(), length, tokens.data(),
                           static_cast<std::int32_t>(tokens.size()), true, true);
    if (count < 0) {
      return std::unexpected("the tokenizer asked for room for " + std::to_string(-count) +
                             " tokens twice");
    }
  }
  // The buffer is usually larger than the result, so the unused tail is cut off.
  tokens.resize(static_cast<std::size_t>(count));
  return tokens;
}

}  // namespace quorl
