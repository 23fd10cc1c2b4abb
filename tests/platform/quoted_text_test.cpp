#include "quorl-platform/quoted_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorl {
namespace {

TEST(QuotedText, EscapesWhatWouldNotReadBackPlainly) {
  struct Case {
    std::string entry;
    std::string quoted;
  };
  const Case cases[] = {
      {"llama3:8b", R"("llama3:8b")"},
      {"a\\b\"c'd", R"("a\\b\"c'd")"},
      {"t\tr\rn\n", R"("t\tr\rn\n")"},
      {std::string("nul\0x", 5), R"("nul\0x")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"\xC2\x85", R"("\u{85}")"},        // C1 control
      {"e\xCC\x81", R"("e\u{301}")"},     // combining acute: Grapheme_Extend
      {"\xE2\x80\x8D", R"("\u{200d}")"},  // zero width joiner: format and extend
      {"\xC2\xAD", R"("\u{ad}")"},        // soft hyphen: format
      {"\xEE\x80\x80", R"("\u{e000}")"},  // private use
      {"\xF1\x80\x80\x80\xF4\x8F\xBF\xBF", R"("\u{40000}\u{10ffff}")"},  // unassigned
      {"a b\xC2\xA0"
       "c\xE2\x80\xA8",
       R"("a b\u{a0}c\u{2028}")"},  // separators but the space
      {"\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80", "\"\xC3\xA9\xE2\x9C\x93\xF0\x9F\x98\x80\""},
      {"\xEF\xBF\xBD", "\"\xEF\xBF\xBD\""},  // U+FFFD is printable
      {"", R"("")"},
  };
  for (const Case& c : cases) EXPECT_EQ(quoted_text(c.entry), c.quoted) << c.entry;
}

}  // namespace
}  // namespace quorl
