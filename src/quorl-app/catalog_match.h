// Matching catalogue entries against the filter: both sides under the full Unicode lower-case
// mapping, the key a substring of the entry.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quorl {

// The text under the full Unicode lower-case mapping (root locale).
std::string lower_case(std::string_view text);

// The filter field's text trimmed of white space and lower-cased.
std::string catalog_filter_key(std::string_view filter);

// Whether the entry matches the key: always for the empty key.
bool catalog_entry_matches(std::string_view entry, std::string_view key);

// A position in the catalogue for `next_catalog_match`.
struct CatalogCursor {
  const std::vector<std::string>& catalog;
  std::string key;
  std::size_t position = 0;
};

// The next entry that matches the cursor's key, or nullptr once the end is passed.
const std::string* next_catalog_match(CatalogCursor& cursor);

}  // namespace quorl
