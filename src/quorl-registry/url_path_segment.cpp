/*
 * Percent-encodes a text byte by byte, so a multi-byte UTF-8 character becomes several escapes.
 */
#include "quorl-registry/url_path_segment.h"

namespace quorl {

std::string url_path_segment(std::string_view text) {
  constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Through unsigned char, bytes from 0x80 up give table indexes 0 to 15: 0xE9 becomes "%E9",
    // '.' (0x2E) "%2E".
    const auto byte = static_cast<unsigned char>(c);
    const bool kept = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                      (byte >= '0' && byte <= '9') || byte == '-' || byte == '_' || byte == '~';
    if (kept) {
      out += c;
    } else {
      out += '%';
      out += hex[byte >> 4];
      out += hex[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace quorl
