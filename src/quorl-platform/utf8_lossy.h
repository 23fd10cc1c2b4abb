// Bytes as UTF-8 text, every ill-formed sequence replaced.
#pragma once

#include <string>
#include <string_view>

namespace quorl {

// Well-formed characters are kept; each maximal ill-formed subsequence (a truncated character,
// a stray continuation byte, an overlong form, a surrogate, anything above U+10FFFF) becomes one
// U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace quorl
