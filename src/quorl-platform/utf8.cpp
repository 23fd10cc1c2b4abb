/*
 * Converts between UTF-8 bytes and code points. The strict check sits in decode_utf8_at; the
 * backward decoder and the prefix cutter call it, so they agree on what a character is.
 */
#include "quorl-platform/utf8.h"

#include <cstdint>

namespace quorl {

std::optional<Utf8Char> decode_utf8_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  const std::uint8_t lead = byte(pos);
  if (lead < 0x80) return Utf8Char{lead, 1};
  std::size_t length;
  char32_t c;
  char32_t min;
  // Leads C0 and C1 could only start overlong forms, and F5 upwards would exceed U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, c = lead & 0x1F, min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, c = lead & 0x0F, min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, c = lead & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() - pos < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const std::uint8_t next = byte(pos + i);
    if ((next & 0xC0) != 0x80) return std::nullopt;
    c = (c << 6) | (next & 0x3F);
  }
  // The lead alone does not rule out everything: E0 80 80 gives 0, below min 0x800, and ED A0 80
  // gives the surrogate U+D800.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
  return Utf8Char{c, length};
}

std::optional<Utf8Char> decode_utf8_before(std::string_view text, std::size_t end) {
  if (end == 0 || end > text.size()) return std::nullopt;
  for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
    const auto b = static_cast<std::uint8_t>(text[end - length]);
    if ((b & 0xC0) == 0x80) continue;  // a continuation byte: the start lies further back
    const auto decoded = decode_utf8_at(text, end - length);
    // The character must reach exactly to end. For "a" followed by a stray 80, the step back finds
    // "a" with length 1, not 2, so nothing ends there.
    if (decoded && decoded->length == length) return decoded;
    return std::nullopt;
  }
  return std::nullopt;
}

std::string_view utf8_prefix(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) {
    const auto decoded = decode_utf8_at(text, end);
    // Counting a malformed byte as one also guarantees that the loop advances.
    end += decoded ? decoded->length : 1;
  }
  return text.substr(0, end);
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // For example, U+20AC becomes E2 82 AC: its top 4 bits, then two groups of 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace quorl
