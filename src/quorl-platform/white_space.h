// Trimming of Unicode White_Space characters from the ends of a UTF-8 text.
#pragma once

#include <string_view>

namespace quorl {

// True for every code point with the Unicode White_Space property (tab to carriage return, space,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_white_space(char32_t c);

// The text without its leading and trailing White_Space characters; inner ones stay. Bytes that
// are not valid UTF-8 count as other characters.
std::string_view trim_white_space(std::string_view text);

}  // namespace quorl
