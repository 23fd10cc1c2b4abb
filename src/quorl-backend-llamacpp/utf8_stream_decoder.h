// Decodes a UTF-8 byte stream that arrives in pieces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quorl {

// The bytes of a character that a piece leaves incomplete are held until the following pieces
// complete it; each malformed sequence becomes U+FFFD; a byte-order mark is removed only as the
// first character of the stream. What is still incomplete when the decoder is dropped is lost.
class Utf8StreamDecoder {
 public:
  // The text that these bytes complete (valid UTF-8, possibly empty).
  std::string feed(std::string_view bytes);

 private:
  void emit(std::string& out, std::string_view text);
  void malformed(std::string& out);

  std::string pending_;         // bytes of the incomplete character
  int needed_ = 0;              // continuation bytes still missing
  unsigned char lower_ = 0x80;  // allowed range of the next continuation byte
  unsigned char upper_ = 0xBF;
  bool at_start_ = true;
};

}  // namespace quorl
