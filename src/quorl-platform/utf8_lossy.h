// Bytes as UTF-8 text, every ill-formed sequence replaced; outside texts made fit to show.
#pragma once

#include <string>
#include <string_view>

namespace quorl {

// Well-formed characters are kept; each maximal ill-formed subsequence (a truncated character,
// a stray continuation byte, an overlong form, a surrogate, anything above U+10FFFF) becomes one
// U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Text from outside made fit to show: as utf8_lossy, and every control character (C0, DEL, C1)
// becomes U+FFFD too, so that no line break, escape sequence or other control reaches the screen.
std::string utf8_for_display(std::string_view bytes);

// C0 (U+0000 to U+001F), DEL (U+007F) and C1 (U+0080 to U+009F).
bool is_control_character(char32_t c);

}  // namespace quorl
