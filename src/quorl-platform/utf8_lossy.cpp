/*
 * Turns arbitrary bytes into well-formed UTF-8 in a single left-to-right pass that copies good
 * sequences and writes U+FFFD for bad ones. Both public conversions run that same pass and differ
 * only in whether control characters are replaced too.
 */
#include "quorl-platform/utf8_lossy.h"

namespace quorl {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool in(unsigned char byte, unsigned char low, unsigned char high) {
  return byte >= low && byte <= high;
}

// Every ill-formed sequence becomes U+FFFD, and so does every control character (C0, DEL, C1)
// when `controls_too`.
std::string replaced(std::string_view bytes, bool controls_too) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) {
      if (controls_too && is_control_character(lead)) {
        out += kReplacement;
      } else {
        out += static_cast<char>(lead);
      }
      ++i;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 could only begin overlong forms, so they, stray continuation bytes and F5 to FF
    // keep length 0 and cost one byte each.
    if (in(lead, 0xC2, 0xDF)) {
      length = 2;
    } else if (in(lead, 0xE0, 0xEF)) {
      length = 3;
      // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
      // surrogate.
      low = lead == 0xE0 ? 0xA0 : 0x80;
      high = lead == 0xED ? 0x9F : 0xBF;
    } else if (in(lead, 0xF0, 0xF4)) {
      length = 4;
      low = lead == 0xF0 ? 0x90 : 0x80;
      high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    if (length == 0) {
      out += kReplacement;
      ++i;
      continue;
    }
    // Take continuation bytes while they fit; the second byte has the lead's own range.
    std::size_t taken = 1;
    while (taken < length && i + taken < bytes.size()) {
      auto next = static_cast<unsigned char>(bytes[i + taken]);
      bool fits = taken == 1 ? in(next, low, high) : in(next, 0x80, 0xBF);
      if (!fits) {
        break;
      }
      ++taken;
    }
    // C1 controls take two bytes, so they are caught here: C2 85 gives (2 << 6) | 5 = 0x85.
    const bool control =
        length == 2 && taken == 2 &&
        is_control_character(static_cast<char32_t>(((lead & 0x1F) << 6) |
                                                   (static_cast<unsigned char>(bytes[i + 1]) & 0x3F)));
    if (taken == length && !(controls_too && control)) {
      out.append(bytes.substr(i, length));
    } else {
      out += kReplacement;
    }
    // Skips only the bytes that fitted, so the byte that broke the sequence is read again as a
    // lead: E2 82 41 gives U+FFFD, then A.
    i += taken;
  }
  return out;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) { return replaced(bytes, false); }

std::string utf8_for_display(std::string_view bytes) { return replaced(bytes, true); }

bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

}  // namespace quorl
