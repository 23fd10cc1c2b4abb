/*
 * Checks that trim_white_space strips Unicode white space from both ends of a string and leaves
 * inner spaces, other invisible characters and broken bytes alone.
 */
#include "quorl-platform/white_space.h"

#include <gtest/gtest.h>

#include <string>

namespace quorl {
namespace {

TEST(TrimWhiteSpace, RemovesEveryWhiteSpaceCharacterAtBothEndsOnly) {
  const char* const spaces[] = {"\t",     "\n",     "\v",     "\f",     "\r",     " ",
                                "\u0085", "\u00A0", "\u1680", "\u2000", "\u2005", "\u200A",
                                "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};
  for (const char* space : spaces) {
    // Two spaces in front show that trimming repeats; the one between a and b must survive.
    const std::string text = std::string(space) + space + "a" + space + "b" + space;
    EXPECT_EQ(trim_white_space(text), std::string("a") + space + "b") << "around U+" << space;
  }
}

TEST(TrimWhiteSpace, KeepsOtherCharacters) {
  // Zero-width space and byte-order mark are not White_Space; nor are broken sequences.
  EXPECT_EQ(trim_white_space("\u200Bx\uFEFF"), "\u200Bx\uFEFF");
  // U+00A0 is C2 A0 in UTF-8, so neither byte alone is a space.
  EXPECT_EQ(trim_white_space(" \xC2 x \xA0"), "\xC2 x \xA0");
  EXPECT_EQ(trim_white_space("   "), "");
  EXPECT_EQ(trim_white_space(""), "");
}

}  // namespace
}  // namespace quorl
