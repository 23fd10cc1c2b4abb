/*
 * Narrows a view from both ends, testing one decoded character at a time through ICU; the result
 * points into the caller's text.
 */
#include "quorl-platform/white_space.h"

#include <unicode/uchar.h>

#include "quorl-platform/utf8.h"

namespace quorl {

bool is_white_space(char32_t c) {
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE) != 0;
}

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (const auto c = decode_utf8_at(text, begin)) {
    if (!is_white_space(c->code_point)) break;
    begin += c->length;
  }
  std::size_t end = text.size();
  // If the first loop consumed everything, this one does not run and the result is empty.
  while (end > begin) {
    const auto c = decode_utf8_before(text, end);
    if (!c || !is_white_space(c->code_point)) break;
    end -= c->length;
  }
  return text.substr(begin, end - begin);
}

}  // namespace quorl
