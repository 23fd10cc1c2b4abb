/*
 * Walks the text one decoded character at a time, so an empty text is valid.
 */
#include "quorl-platform/utf8.h"

namespace quorl {

bool is_valid_utf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    const auto decoded = decode_utf8_at(text, pos);
    if (!decoded) return false;
    pos += decoded->length;
  }
  return true;
}

}  // namespace quorl
