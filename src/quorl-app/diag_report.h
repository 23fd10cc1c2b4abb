// The text of the catalogue diagnostic's report file.
#pragma once

#include <expected>
#include <string>
#include <vector>

namespace quorl {

// "OK {n} entries\n", the list form and "\n" after a successful fetch; "ERR: {error}\n" after a
// failed one. The list form is "[]" when empty, else "[\n", one "    <quoted>,\n" per entry, "]",
// each entry quoted by quoted_text.
std::string diag_report_text(const std::expected<std::vector<std::string>, std::string>& outcome);

}  // namespace quorl
