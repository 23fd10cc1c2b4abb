/*
 * Feeds byte pieces to a streaming UTF-8 decoder and compares the text that comes out after each
 * one. Every table row gets its own decoder, which carries unfinished characters and the
 * start-of-stream state from piece to piece. Checking piece by piece also pins down when text is
 * released, not just what it adds up to.
 */
#include "quorl-backend-llamacpp/utf8_stream_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorl {
namespace {

// Both vectors need the same length, since feed gives one text per piece; an empty text means the
// bytes were held back.
struct DecodeCase {
  const char* name;
  std::vector<std::string> pieces;
  std::vector<std::string> texts;  // the text of each piece
};

// GoogleTest finds this overload by the argument's type and prints the row's name instead of raw
// bytes.
void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

const std::string kFffd = "\xEF\xBF\xBD";

class Utf8StreamDecoderTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(Utf8StreamDecoderTest, DecodesEachPiece) {
  const auto& c = GetParam();
  Utf8StreamDecoder decoder;
  std::vector<std::string> texts;
  for (const auto& piece : c.pieces) texts.push_back(decoder.feed(piece));
  EXPECT_EQ(texts, c.texts);
}

// A cut-off but valid prefix becomes one U+FFFD: E2 82 then x gives U+FFFD and x. In E0 80 80 the
// second byte may not follow E0, so each of the three bytes is replaced on its own. Row names
// become test names, so they must be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8StreamDecoderTest,
    testing::Values(
        DecodeCase{"ascii", {"Hello", " world"}, {"Hello", " world"}},
        DecodeCase{"whole_characters",
                   {"\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80"},
                   {"\xC3\xA9", "\xE2\x82\xAC\xF0\x9F\x98\x80"}},
        DecodeCase{"two_byte_split", {"\xC3", "\xA9!"}, {"", "\xC3\xA9!"}},
        DecodeCase{"four_byte_over_three_pieces",
                   {"a\xF0\x9F", "\x98", "\x80z"},
                   {"a", "", "\xF0\x9F\x98\x80z"}},
        DecodeCase{"byte_order_mark_at_start", {"\xEF\xBB\xBFhi"}, {"hi"}},
        DecodeCase{"byte_order_mark_split_at_start", {"\xEF", "\xBB\xBF", "hi"}, {"", "", "hi"}},
        DecodeCase{"byte_order_mark_later_kept", {"a", "\xEF\xBB\xBF"}, {"a", "\xEF\xBB\xBF"}},
        DecodeCase{"second_byte_order_mark_kept", {"\xEF\xBB\xBF\xEF\xBB\xBF"}, {"\xEF\xBB\xBF"}},
        DecodeCase{"lone_continuation",
                   {"a\x80"
                    "b"},
                   {"a" + kFffd + "b"}},
        DecodeCase{"invalid_lead_bytes", {"\xC0\xC1\xF5\xFF"}, {kFffd + kFffd + kFffd + kFffd}},
        DecodeCase{"truncated_then_ascii", {"\xE2\x82", "x"}, {"", kFffd + "x"}},
        DecodeCase{"truncated_then_new_lead", {"\xE2\x82\xC3\xA9"}, {kFffd + "\xC3\xA9"}},
        DecodeCase{"overlong_three_byte", {"\xE0\x80\x80"}, {kFffd + kFffd + kFffd}},
        DecodeCase{"surrogate", {"\xED\xA0\x80"}, {kFffd + kFffd + kFffd}},
        DecodeCase{"above_last_code_point", {"\xF4\x90\x80\x80"}, {kFffd + kFffd + kFffd + kFffd}},
        DecodeCase{
            "replacement_first_ends_start", {"\x80", "\xEF\xBB\xBF"}, {kFffd, "\xEF\xBB\xBF"}},
        DecodeCase{"trailing_incomplete_held", {"ok\xF0\x9F\x98"}, {"ok"}}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorl
