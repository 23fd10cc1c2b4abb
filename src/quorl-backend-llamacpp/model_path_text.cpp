#include "quorl-backend-llamacpp/model_path_text.h"

#include "quorl-backend-llamacpp/utf8_stream_decoder.h"
#include "quorl-platform/utf8.h"

namespace quorl {
namespace {

#ifdef _WIN32
// UTF-16 to UTF-8; an unpaired surrogate becomes U+FFFD and clears `valid`.
std::string native_to_utf8(const std::filesystem::path& path, bool& valid) {
  const std::wstring& wide = path.native();
  std::string out;
  valid = true;
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const char32_t unit = static_cast<char16_t>(wide[i]);
    if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < wide.size()) {
      const char32_t low = static_cast<char16_t>(wide[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
        continue;
      }
    }
    if (unit >= 0xD800 && unit <= 0xDFFF) {
      valid = false;
      append_utf8(out, 0xFFFD);
      continue;
    }
    append_utf8(out, unit);
  }
  return out;
}
#else
// The native bytes, with invalid UTF-8 shown as U+FFFD.
std::string native_to_utf8(const std::filesystem::path& path, bool& valid) {
  const std::string& bytes = path.native();
  valid = is_valid_utf8(bytes);
  if (valid) return bytes;
  Utf8StreamDecoder decoder;
  // A trailing incomplete sequence is shown too: a byte that continues no sequence flushes it out
  // (and gives one U+FFFD of its own, cut off again).
  std::string text = decoder.feed(bytes);
  std::string tail = decoder.feed("\xFF");
  if (tail.size() > 3) text += tail.substr(0, tail.size() - 3);
  return text;
}
#endif

}  // namespace

std::string path_display(const std::filesystem::path& path) {
  bool valid = true;
  return native_to_utf8(path, valid);
}

std::expected<std::string, std::string> model_path_text(const std::filesystem::path& path) {
  bool valid = true;
  std::string text = native_to_utf8(path, valid);
  if (!valid) return std::unexpected("failed to convert path " + text + " to str");
  if (const auto nul = text.find('\0'); nul != std::string::npos) {
    return std::unexpected("null byte in string nul byte found in provided data at position: " +
                           std::to_string(nul));
  }
  return text;
}

}  // namespace quorl
