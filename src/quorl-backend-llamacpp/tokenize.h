// Text to tokens with the vocabulary's own start and end tokens and special-token texts parsed.
#pragma once

#include <llama.h>

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// Fails with the inner text of "tokenization failed: {}".
std::expected<std::vector<llama_token>, std::string> tokenize(const llama_vocab* vocab,
                                                              std::string_view text);

}  // namespace quorl
