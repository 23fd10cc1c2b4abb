// UTF-8 decoding and validation (well-formed sequences only: no overlong forms, no surrogates,
// nothing above U+10FFFF).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorl {

struct Utf8Char {
  char32_t code_point;
  std::size_t length;  // bytes taken, 1 to 4
};

// The character that starts at `pos`, or nothing when the bytes there are not a well-formed one.
std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t pos);

// The character that ends just before `end`, or nothing when none ends there.
std::optional<Utf8Char> decode_utf8_before(std::string_view text, std::size_t end);

bool is_valid_utf8(std::string_view text);

// The first `count` characters of the text, never ending inside one; a byte that starts no
// well-formed character counts as one.
std::string_view utf8_prefix(std::string_view text, std::size_t count);

// Appends the UTF-8 form of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace quorl
