// The text of the catalogue diagnostic's report file, and the quoting of its entries.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// `entry` between double quotes. Backslash, double quote, tab, carriage return, line feed and NUL
// are written \\ \" \t \r \n \0; any other control character, any Grapheme_Extend character and
// any other non-printable character (format, surrogate, private-use and unassigned characters, and
// separators other than the space) as \u{h} with h in lower-case hex without leading zeros; every
// other character unchanged. Bytes that are not UTF-8 are written as U+FFFD.
std::string quote_entry(std::string_view entry);

// "OK {n} entries\n", the list form and "\n" after a successful fetch; "ERR: {error}\n" after a
// failed one. The list form is "[]" when empty, else "[\n", one "    <quoted>,\n" per entry, "]".
std::string diag_report_text(const std::expected<std::vector<std::string>, std::string>& outcome);

}  // namespace quorl
