/*
 * Judges and builds file names under the Win32 naming rules; elsewhere each name is accepted and
 * each text returned unchanged. The check rejects bad endings and characters first, then compares
 * the part before the first dot with the reserved device names, ignoring ASCII case.
 */
#include "quorl-platform/file_name_rules.h"

namespace quorl {

#ifdef _WIN32

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// The part before the first '.', without the blanks at its end: what Win32 compares with the
// device names.
bool is_device_name(std::string_view name) {
  // "nul.tar.gz" gives "nul" and "COM1 .log" gives "COM1"; without a dot, find returns npos and
  // the whole name is kept.
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (equals_ignoring_case(base, device)) return true;
  }
  for (const char* device : {"COM", "LPT"}) {
    if (base.size() < 4 || !equals_ignoring_case(base.substr(0, 3), device)) continue;
    const std::string_view digit = base.substr(3);
    // Exactly one digit from 1 to 9 counts, so "COM10" and "COM0" are ordinary names.
    if (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') return true;
    // U+00B9, U+00B2, U+00B3 in UTF-8.
    for (const char* superscript : {"\xC2\xB9", "\xC2\xB2", "\xC2\xB3"}) {
      if (digit == superscript) return true;
    }
  }
  return false;
}

}  // namespace

bool file_name_is_literal(std::string_view name) {
  if (name.empty()) return false;
  if (name.back() == '.' || name.back() == ' ') return false;
  for (const char c : name) {
    // Where char is signed, the bytes of multi-byte UTF-8 are negative and would pass for control
    // characters without this cast.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20) return false;
    if (std::string_view("<>:\"|?*").find(c) != std::string_view::npos) return false;
  }
  return !is_device_name(name);
}

std::string file_name_for(std::string_view text) {
  std::string name;
  name.reserve(text.size());
  for (const char c : text) {
    if (c == ':') {
      name += "%3A";
    } else if (c == '%') {
      // Escaping '%' too keeps "a:b" (written "a%3Ab") apart from a text that already reads
      // "a%3Ab" (written "a%253Ab").
      name += "%25";
    } else {
      name += c;
    }
  }
  return name;
}

#else

bool file_name_is_literal(std::string_view) { return true; }

std::string file_name_for(std::string_view text) { return std::string(text); }

#endif

}  // namespace quorl
