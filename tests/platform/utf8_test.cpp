/*
 * Checks is_valid_utf8 against a table of good and malformed strings, and decode_utf8_before,
 * which reads the character that ends at a given byte offset.
 */
#include "quorl-platform/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace quorl {
namespace {

TEST(Utf8, AcceptsWellFormedAndRefusesMalformedText) {
  struct Case {
    std::string text;
    bool valid;
  };
  const Case cases[] = {
      {"", true},
      {"plain ascii", true},
      {"\u00E9\u20AC\U0001F600\U0010FFFF", true},
      {"\x80", false},              // lone continuation byte
      {"\xC3", false},              // cut short
      {"\xC0\xAF", false},          // overlong '/'
      {"\xE0\x80\xAF", false},      // overlong, three bytes
      {"\xED\xA0\x80", false},      // surrogate U+D800
      {"\xF4\x90\x80\x80", false},  // above U+10FFFF
      {"\xF8\x88\x80\x80\x80", false},
      {"ok\xE2\x82", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(Utf8, DecodesBackwards) {
  const std::string text = "a\u20AC";
  // The text is four bytes, one for a and three for the euro sign. Offset 4 ends a whole
  // character; offset 3 has only E2 82 before it, so there is nothing to decode.
  const auto last = decode_utf8_before(text, text.size());
  ASSERT_TRUE(last);
  EXPECT_EQ(last->code_point, U'\u20AC');
  EXPECT_EQ(last->length, 3u);
  EXPECT_FALSE(decode_utf8_before(text, 3));  // inside the euro sign
}

}  // namespace
}  // namespace quorl
