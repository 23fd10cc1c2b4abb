/*
 * Checks JSON output in both layouts, string escaping and float text, partly against exact text
 * and partly by parsing the output again. Writer calls follow document order: a key comes before
 * its value, and a begin is matched by its end. The last test turns to key lookup in parsed
 * values.
 */
#include "quorl-json/writer.h"

#include <gtest/gtest.h>

#include <string>

#include "quorl-json/value.h"

namespace quorl::json {
namespace {

TEST(Writer, PrettyLayoutIndentsByTwoBlanks) {
  Writer w(Layout::Pretty);
  w.begin_object();
  w.key("n");
  w.number(std::uint64_t{1});
  w.key("list");
  w.begin_array();
  w.begin_object();
  w.key("a");
  w.string("x");
  w.end_object();
  w.number(std::int64_t{-2});
  w.end_array();
  // Empty containers keep their brackets together, with no line break or indent between them.
  w.key("empty_list");
  w.begin_array();
  w.end_array();
  w.key("empty_object");
  w.begin_object();
  w.end_object();
  w.key("flags");
  w.begin_array();
  w.boolean(true);
  w.null();
  w.end_array();
  w.end_object();
  EXPECT_EQ(w.text(),
            "{\n"
            "  \"n\": 1,\n"
            "  \"list\": [\n"
            "    {\n"
            "      \"a\": \"x\"\n"
            "    },\n"
            "    -2\n"
            "  ],\n"
            "  \"empty_list\": [],\n"
            "  \"empty_object\": {},\n"
            "  \"flags\": [\n"
            "    true,\n"
            "    null\n"
            "  ]\n"
            "}");
}

TEST(Writer, CompactAndPrettyFormsOfAValue) {
  auto value = parse_value(R"({"a": [1, -2, 0.5, "s", null, false, {}], "b": {"c": []}})");
  ASSERT_TRUE(value);
  EXPECT_EQ(to_compact(*value), R"({"a":[1,-2,0.5,"s",null,false,{}],"b":{"c":[]}})");
  EXPECT_EQ(to_pretty(Value(Value::Array{})), "[]");
  EXPECT_EQ(to_pretty(*parse_value("[1,[2]]")), "[\n  1,\n  [\n    2\n  ]\n]");
  // What is written reads back equal.
  EXPECT_EQ(*parse_value(to_pretty(*value)), *value);
}

TEST(Writer, EscapesOnlyQuoteBackslashAndControlCharacters) {
  // The length 3 keeps the leading NUL, which would otherwise end the string at once. Slash, 0x7f
  // and the UTF-8 bytes come out unchanged; control characters without a short escape take the
  // four-digit form.
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\", "\"q\\\"b\\\\\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"/ \x7f \xc3\xa9 \xe2\x82\xac", "\"/ \x7f \xc3\xa9 \xe2\x82\xac\""},
  };
  for (const auto& [text, written] : cases) {
    std::string out;
    append_json_string(out, text);
    EXPECT_EQ(out, written);
    EXPECT_EQ(*parse_value(out)->as_string(), text);
  }
}

TEST(Writer, WritesFloatsSoTheyReadBack) {
  // 5e-324 is the smallest positive double, so rounding it in the text would lose it.
  for (double d : {0.5, 1.0, -0.0, 1e300, 0.1, 5e-324}) {
    Writer w;
    w.number(d);
    auto back = parse_value(w.text());
    ASSERT_TRUE(back) << w.text();
    // The kind must survive too: 1.0 written as a bare 1 would read back as an integer.
    EXPECT_EQ(back->as_number()->kind, Number::Kind::Float) << w.text();
    EXPECT_EQ(back->as_number()->float_value, d) << w.text();
  }
}

TEST(Value, FindLooksUpExactKeysInObjectsOnly) {
  auto value = parse_value(R"({"data": [1], "Data": 2, "k": 1, "k": 3})");
  ASSERT_TRUE(value);
  // Stops the test here on a missing key, before the pointer is followed.
  ASSERT_NE(value->find("data"), nullptr);
  EXPECT_NE(value->find("data")->as_array(), nullptr);
  EXPECT_EQ(value->find("Data")->as_number()->unsigned_value, 2u);
  EXPECT_EQ(value->find("k")->as_number()->unsigned_value, 3u);  // the last one counts
  EXPECT_EQ(value->find("missing"), nullptr);
  // An array and a null have no members, so find answers nullptr just as for a missing key.
  EXPECT_EQ(value->find("data")->find("data"), nullptr);
  EXPECT_EQ(parse_value("null")->find("data"), nullptr);
}

}  // namespace
}  // namespace quorl::json
