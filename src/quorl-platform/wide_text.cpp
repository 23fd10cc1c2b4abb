/*
 * Converts between UTF-8 and wchar_t text, one character at a time. Where wchar_t has two bytes,
 * characters above U+FFFF are split into surrogate pairs or joined from them; elsewhere a unit is
 * a whole code point. The strict and the lossy conversion to UTF-8 share one loop and differ in
 * whether they heed its result.
 */
#include "quorl-platform/wide_text.h"

#include "quorl-platform/utf8.h"

namespace quorl {

std::wstring wide_from_utf8(std::string_view text) {
  std::wstring out;
  // No character needs more units than it has bytes, so this reservation is enough.
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = 0xFFFD;
    // Where nothing decodes, one byte is skipped for one U+FFFD.
    std::size_t length = 1;
    if (auto decoded = decode_utf8_at(text, pos)) {
      c = decoded->code_point;
      length = decoded->length;
    }
    pos += length;
    if constexpr (sizeof(wchar_t) == 2) {
      if (c >= 0x10000) {
        // U+1F600 leaves 0xF600, which gives D83D and DE00.
        c -= 0x10000;
        out.push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
        continue;
      }
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

namespace {

// Appends the UTF-8 of the units; returns false when an unpaired surrogate was replaced.
bool append_from_wide(std::string& out, std::wstring_view text) {
  bool paired = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char32_t unit = static_cast<char32_t>(text[i]);
    if constexpr (sizeof(wchar_t) == 2) {
      if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size()) {
        const char32_t low = static_cast<char32_t>(text[i + 1]);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
          ++i;
          continue;
        }
      }
    }
    // A four-byte unit can also lie above the Unicode range; it is handled like a lone surrogate.
    if ((unit >= 0xD800 && unit <= 0xDFFF) || unit > 0x10FFFF) {
      paired = false;
      append_utf8(out, 0xFFFD);
      continue;
    }
    append_utf8(out, unit);
  }
  return paired;
}

}  // namespace

std::optional<std::string> utf8_from_wide(std::wstring_view text) {
  std::string out;
  if (!append_from_wide(out, text)) return std::nullopt;
  return out;
}

std::string utf8_from_wide_lossy(std::wstring_view text) {
  std::string out;
  append_from_wide(out, text);
  return out;
}

}  // namespace quorl
