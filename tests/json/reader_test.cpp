/*
 * Pins down how JSON text becomes values or errors, comparing messages together with their line
 * and column. Small helpers turn a parse into a string, so success and failure can be held against
 * the same kind of expected text. The first tests send text through parse_value; the next hand
 * typed readers to parse and look at kind, range and rounding. The last ones set the limit of 127
 * open values and drive a Reader directly, where skipping ignores that limit but passing over a
 * value must agree with reading it.
 */
#include "quorl-json/reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "quorl-json/document.h"
#include "quorl-json/typed_readers.h"
#include "quorl-json/value.h"

namespace quorl::json {
namespace {

// Success yields "no error", so an unexpected success shows up as a string mismatch and error() is
// not called on a result that holds a value.
std::string parse_error(std::string_view text) {
  auto value = parse_value(text);
  if (value) return "no error";
  return json_error_display(value.error());
}

struct SyntaxCase {
  std::string text;
  std::string error;
};

TEST(Reader, SyntaxErrorsCarryTheirMessageAndPlace) {
  const SyntaxCase cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"x", "expected value at line 1 column 1"},
      {"<html><body>", "expected value at line 1 column 1"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"[,1]", "expected value at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"a\tb\"",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
       "column 3"},
      {"\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\xff\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"\"\xc3\xa9\" x", "trailing characters at line 1 column 5"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1.", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "invalid number at line 1 column 3"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"1e400", "number out of range at line 1 column 5"},
      {"-1e400", "number out of range at line 1 column 6"},
      {"{\n  \"a\": x\n}", "expected value at line 2 column 8"},
      {"[\r\n1,\r\n]", "trailing comma at line 3 column 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_error(c.text), c.error) << "text: " << c.text;
  }
}

TEST(Reader, AcceptsWhitespaceAroundTheValue) {
  for (std::string_view text : {" 1", "1\n", "\t\r\n 1 \r\n\t"}) {
    auto value = parse_value(text);
    // ASSERT ends the test before a failed result is dereferenced below. The streamed part is
    // evaluated just on failure, when error() exists.
    ASSERT_TRUE(value) << json_error_display(value.error());
    EXPECT_EQ(value->as_number()->unsigned_value, 1u);
  }
}

TEST(Reader, ResolvesStringEscapes) {
  auto value = parse_value(R"("q\" b\\ s\/ \b\f\n\r\t \u00e9 \u20AC \ud83d\ude00")");
  ASSERT_TRUE(value) << json_error_display(value.error());
  EXPECT_EQ(*value->as_string(), "q\" b\\ s/ \b\f\n\r\t \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80");
}

struct NumberCase {
  std::string text;
  Number::Kind kind;
  std::string shown;  // as an invalid-type message names it
};

TEST(Reader, TakesNumbersAsIntegersOrFloatingPoint) {
  // Apart from -0, a plain integer stays one from -2^63 to 2^64-1; a step outside, as with
  // 18446744073709551616, it becomes a float, shown with rounded digits. A point or exponent makes
  // a float even of a whole value such as 1e3. 1e-400 underflows to zero without an error, unlike
  // 1e400.
  const NumberCase cases[] = {
      {"0", Number::Kind::Unsigned, "integer `0`"},
      {"18446744073709551615", Number::Kind::Unsigned, "integer `18446744073709551615`"},
      {"-1", Number::Kind::Negative, "integer `-1`"},
      {"-9223372036854775808", Number::Kind::Negative, "integer `-9223372036854775808`"},
      {"-0", Number::Kind::Float, "floating point `-0.0`"},
      {"1.0", Number::Kind::Float, "floating point `1.0`"},
      {"1e3", Number::Kind::Float, "floating point `1000.0`"},
      {"1E+3", Number::Kind::Float, "floating point `1000.0`"},
      {"0.1", Number::Kind::Float, "floating point `0.1`"},
      {"-2.5e-7", Number::Kind::Float, "floating point `-0.00000025`"},
      {"1e21", Number::Kind::Float, "floating point `1000000000000000000000.0`"},
      {"18446744073709551616", Number::Kind::Float, "floating point `18446744073709552000.0`"},
      {"-9223372036854775809", Number::Kind::Float, "floating point `-9223372036854776000.0`"},
      {"1e-400", Number::Kind::Float, "floating point `0.0`"},
  };
  for (const auto& c : cases) {
    auto value = parse_value(c.text);
    ASSERT_TRUE(value) << c.text << ": " << json_error_display(value.error());
    ASSERT_NE(value->as_number(), nullptr);
    EXPECT_EQ(value->as_number()->kind, c.kind) << c.text;
    EXPECT_EQ(describe_number(*value->as_number()), c.shown) << c.text;
  }
  // Zero and minus zero compare equal, so signbit is needed to prove the sign was kept. The loop
  // has already asserted that this text parses to a number, hence the unchecked dereference.
  auto minus_zero = parse_value("-0");
  EXPECT_TRUE(std::signbit(minus_zero->as_number()->float_value));
}

struct TypedCase {
  std::string text;
  std::string result;  // the value read, or the error
};

// With the reader as a template argument its result type is known at compile time. The if
// constexpr then keeps strings away from std::to_string, which has no overload for them.
template <auto Read>
std::string typed(std::string_view text) {
  auto value = parse(text, Read);
  if (!value) return json_error_display(value.error());
  if constexpr (std::is_same_v<read_result_t<Read>, std::string>) {
    return *value;
  } else {
    return std::to_string(*value);
  }
}

TEST(TypedReaders, IntegersCheckKindAndRange) {
  EXPECT_EQ(typed<read_u64>("18446744073709551615"), "18446744073709551615");
  // "Invalid value" means the right kind but out of range; "invalid type" means another kind, so
  // 1.0 is refused although it is whole.
  EXPECT_EQ(typed<read_u64>("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 2");
  EXPECT_EQ(typed<read_u64>("1.0"),
            "invalid type: floating point `1.0`, expected u64 at line 1 column 3");
  // One past the u64 maximum is already a float once parsed, so it fails by type and not by range.
  EXPECT_EQ(typed<read_u64>("18446744073709551616"),
            "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 "
            "column 20");
  EXPECT_EQ(typed<read_u64>("\"12\""),
            "invalid type: string \"12\", expected u64 at line 1 column 4");
  EXPECT_EQ(typed<read_u64>("null"), "invalid type: null, expected u64 at line 1 column 4");
  EXPECT_EQ(typed<read_u64>("true"),
            "invalid type: boolean `true`, expected u64 at line 1 column 4");
  // Lists and objects are refused at their opening bracket, whereas scalars are reported at their
  // last character, such as column 4 for null.
  EXPECT_EQ(typed<read_u64>("[1]"), "invalid type: sequence, expected u64 at line 1 column 1");
  EXPECT_EQ(typed<read_u64>("{}"), "invalid type: map, expected u64 at line 1 column 1");
  EXPECT_EQ(typed<read_u64>("1e400"), "number out of range at line 1 column 5");
  EXPECT_EQ(typed<read_u32>("4294967295"), "4294967295");
  EXPECT_EQ(typed<read_u32>("4294967296"),
            "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
  EXPECT_EQ(typed<read_i32>("-2147483648"), "-2147483648");
  EXPECT_EQ(typed<read_i32>("-2147483649"),
            "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
  EXPECT_EQ(typed<read_i32>("2147483648"),
            "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
  EXPECT_EQ(typed<read_i32>("-0"),
            "invalid type: floating point `-0.0`, expected i32 at line 1 column 2");
}

TEST(TypedReaders, FloatsTakeAnyNumber) {
  EXPECT_EQ(*parse("1", read_f32), 1.0f);
  EXPECT_EQ(*parse("0.7", read_f32), 0.7f);
  EXPECT_EQ(*parse("-3", read_f32), -3.0f);
  // 1e39 fits a double but exceeds the largest float, and becomes infinity. 1e400 exceeds the
  // double range too and is an error.
  EXPECT_EQ(*parse("1e39", read_f32), INFINITY);
  EXPECT_EQ(*parse("-1e39", read_f32), -INFINITY);
  EXPECT_EQ(*parse("3.4028235e38", read_f32), 3.4028235e38f);
  // 2^60 + 2^36 + 1 lies just above the midpoint of two floats: a double would drop the 1 and
  // the tie would then round down.
  EXPECT_EQ(*parse("1152921573326323713", read_f32), 0x1.000002p60f);
  // Floats just above 2^60 are 2^37 apart, so the result is 2^60 + 2^37 in magnitude; the negative
  // number must round away from zero likewise.
  EXPECT_EQ(*parse("-1152921573326323713", read_f32), -0x1.000002p60f);
  EXPECT_EQ(json_error_display(parse("\"0.7\"", read_f32).error()),
            "invalid type: string \"0.7\", expected f32 at line 1 column 5");
  EXPECT_EQ(json_error_display(parse("1e400", read_f32).error()),
            "number out of range at line 1 column 5");
}

TEST(TypedReaders, StringMessagesQuoteTheText) {
  EXPECT_EQ(typed<read_string>("\"a\\\"b\""), "a\"b");
  // The decoded text is escaped again for the message, so a newline in it does not break the error
  // across lines.
  EXPECT_EQ(typed<read_u32>("\"a\\\"b\\n\""),
            "invalid type: string \"a\\\"b\\n\", expected u32 at line 1 column 8");
  EXPECT_EQ(typed<read_string>("5"),
            "invalid type: integer `5`, expected a string at line 1 column 1");
}

TEST(TypedReaders, ListsAndOptionals) {
  constexpr auto read_names = read_list<read_string>;
  auto names = parse(R"(["a", "b"])", read_names);
  ASSERT_TRUE(names);
  EXPECT_EQ(*names, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(parse("[]", read_names)->empty());
  EXPECT_EQ(json_error_display(parse("[\"a\", 5]", read_names).error()),
            "invalid type: integer `5`, expected a string at line 1 column 7");
  EXPECT_EQ(json_error_display(parse("\"a\"", read_names).error()),
            "invalid type: string \"a\", expected a sequence at line 1 column 3");
  // The star unwraps the parse result and leaves the optional: null is a successful read of no
  // value.
  EXPECT_EQ(*parse("null", read_optional<read_u64>), std::nullopt);
  EXPECT_EQ(*parse("7", read_optional<read_u64>), 7u);
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(Reader, LimitsNestingTo127OpenValues) {
  EXPECT_TRUE(parse_value(nested(127)));
  // The error falls on the bracket that would open value 128. In the next case the object takes
  // one level and five characters, so its 127th bracket is one too many, at column 5 + 127 = 132.
  EXPECT_EQ(parse_error(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(parse_error("{\"a\":" + nested(127) + "}"),
            "recursion limit exceeded at line 1 column 132");
  // Closed values free their level again.
  std::string siblings = "[" + nested(126) + "," + nested(126) + "]";
  // The text holds 253 arrays but at most 127 are open at once, so a count that did not drop on
  // closing would fail here.
  EXPECT_TRUE(parse_value(siblings));
}

TEST(Reader, SkipsValuesOfAnyDepthWithoutRecursion) {
  std::string deep =
      std::string(100000, '[') + "{\"k\":[1,\"s\",null,true,-2.5e3]}" + std::string(100000, ']');
  // A skipped value is not held to the limit of 127, yet depth() must be back at 0 afterwards.
  Reader reader(deep);
  ASSERT_TRUE(reader.skip_value());
  EXPECT_TRUE(reader.finish());
  EXPECT_EQ(reader.depth(), 0u);

  // A skipped value is still checked.
  for (std::string_view bad : {"[1,]", "[{\"a\" 1}]", "[[[", "{\"a\":[1 2]}", "\"\\q\""}) {
    Reader broken(bad);
    EXPECT_FALSE(broken.skip_value()) << bad;
  }
  std::string unclosed(100000, '[');
  Reader cut(unclosed);
  auto error = cut.skip_value();
  ASSERT_FALSE(error);
  EXPECT_EQ(json_error_display(error.error()), "EOF while parsing a list at line 1 column 100000");
}

TEST(Reader, PassValueReadsAsReadValueDoesWithoutKeepingIt) {
  // Nesting is tried on both sides of the limit: nested(127) fits, while nested(128) and 127
  // arrays inside an object do not.
  const std::string texts[] = {
      R"({"a":[1,"s",null,true,-2.5e3,{"b":{}}]})", "1e999", "[1,]", R"({"a" 1})", "\"\\q\"",
      nested(127), nested(128), "{\"a\":" + nested(127) + "}", "[[[",
  };
  for (const std::string& text : texts) {
    Reader passed(text);
    Reader whole(text);
    const Status pass = pass_value(passed);
    const auto read = read_value(whole);
    // Agreement has to be asserted first, because pass.error() is called below on the strength of
    // read having failed.
    ASSERT_EQ(pass.has_value(), read.has_value()) << text;
    if (!read) {
      EXPECT_EQ(passed.place(pass.error()), whole.place(read.error())) << text;
    } else {
      EXPECT_EQ(passed.offset(), whole.offset()) << text;
      EXPECT_EQ(passed.depth(), 0u);
    }
  }
}

}  // namespace
}  // namespace quorl::json
