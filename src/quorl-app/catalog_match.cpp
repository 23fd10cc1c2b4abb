/*
 * Filters a list one entry at a time: the filter text is turned once into a trimmed, lower-cased
 * key, and a cursor then walks the list for entries containing it.
 */
#include "quorl-app/catalog_match.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "quorl-platform/white_space.h"

namespace quorl {

std::string lower_case(std::string_view text) {
  icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string out;
  unicode.toUTF8String(out);
  return out;
}

std::string catalog_filter_key(std::string_view filter) {
  return lower_case(trim_white_space(filter));
}

// Only the entry is lower-cased here, so the key must already come from catalog_filter_key.
bool catalog_entry_matches(std::string_view entry, std::string_view key) {
  if (key.empty()) return true;
  return lower_case(entry).find(key) != std::string::npos;
}

const std::string* next_catalog_match(CatalogCursor& cursor) {
  while (cursor.position < cursor.catalog.size()) {
    // The position moves on before the test, so the next call resumes after a match.
    const std::string& entry = cursor.catalog[cursor.position++];
    if (catalog_entry_matches(entry, cursor.key)) return &entry;
  }
  return nullptr;
}

}  // namespace quorl
