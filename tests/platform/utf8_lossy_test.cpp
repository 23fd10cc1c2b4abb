/*
 * Runs tables of input and expected output through utf8_lossy, which puts U+FFFD in place of
 * ill-formed UTF-8, and utf8_for_display, which does the same and also replaces control
 * characters.
 */
#include "quorl-platform/utf8_lossy.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

TEST(Utf8LossyTest, ReplacesEachMaximalIllFormedSubsequenceOnce) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // E2 82 could still begin a character, so the pair counts once. ED A0 could not, because ED must
  // be followed by 80 to 9F, so ED, A0 and 80 count one each.
  const Case cases[] = {
      {"plain \xC3\xA9 \xF0\x9F\x98\x80", "plain \xC3\xA9 \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},
      {"\xE2\x82", r},  // a truncated character is one replacement
      {"\xE2\x82"
       "x",
       r + "x"},
      {"\x80\x80", r + r},                  // stray continuation bytes, one each
      {"\xC0\xAF", r + r},                  // overlong
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // above U+10FFFF
      {"\xF0\x9F\x98", r},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.in), c.out);
  }
}

TEST(Utf8ForDisplayTest, ReplacesControlsAndIllFormedSequences) {
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  };
  // Each control gets its own mark, so CR LF gives two. The NUL case passes a length, or the
  // string would end at a.
  const Case cases[] = {
      {"\x1b[31mred", r + "[31mred"},
      {"stage\r\nX\t", "stage" + r + r + "X" + r},
      {std::string("a\0b", 3), "a" + r + "b"},
      {"\x7F \xC2\x80 \xC2\x9F", r + " " + r + " " + r},  // DEL and C1
      {"\xC2\xA0 \xC2\xBF \xE2\x80\xA8 \xC3\xA9", "\xC2\xA0 \xC2\xBF \xE2\x80\xA8 \xC3\xA9"},
      {"a\xFF", "a" + r},
      {"Model ready \u2014 say hello!", "Model ready \u2014 say hello!"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_for_display(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace quorl
