#include "quorl-platform/quoted_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quorl {
namespace {

bool is_non_printable(UChar32 c) {
  switch (u_charType(c)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
      return true;
    case U_SPACE_SEPARATOR:
      return c != U' ';
    default:
      return false;
  }
}

void append_hex_escape(std::string& out, UChar32 c) {
  static constexpr char digits[] = "0123456789abcdef";
  char buffer[8];
  int n = 0;
  auto value = static_cast<std::uint32_t>(c);
  do {
    buffer[n++] = digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  out += "\\u{";
  while (n > 0) out += buffer[--n];
  out += '}';
}

}  // namespace

std::string quoted_text(std::string_view entry) {
  std::string out;
  out.reserve(entry.size() + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry.data());
  const auto length = static_cast<int32_t>(entry.size());
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    // Moves i past the sequence, and sets c negative when it is malformed.
    U8_NEXT(bytes, i, length, c);
    const bool malformed = c < 0;
    if (malformed) c = 0xFFFD;
    switch (c) {
      case U'\\':
        out += "\\\\";
        continue;
      case U'"':
        out += "\\\"";
        continue;
      case U'\t':
        out += "\\t";
        continue;
      case U'\r':
        out += "\\r";
        continue;
      case U'\n':
        out += "\\n";
        continue;
      case U'\0':
        out += "\\0";
        continue;
      default:
        break;
    }
    if (u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND) || is_non_printable(c)) {
      append_hex_escape(out, c);
    } else if (malformed) {
      out += "\xEF\xBF\xBD";
    } else {
      out.append(entry.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace quorl
