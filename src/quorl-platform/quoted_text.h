// A text as messages and reports show it: between double quotes, with the characters that would
// not read back plainly escaped.
#pragma once

#include <string>
#include <string_view>

namespace quorl {

// `text` between double quotes. Backslash, double quote, tab, carriage return, line feed and NUL
// are written \\ \" \t \r \n \0; any other control character, any Grapheme_Extend character and
// any other non-printable character (format, surrogate, private-use and unassigned characters, and
// separators other than the space) as \u{h} with h in lower-case hex without leading zeros; every
// other character unchanged. Bytes that are not UTF-8 are written as U+FFFD.
std::string quoted_text(std::string_view text);

}  // namespace quorl
