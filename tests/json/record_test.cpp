/*
 * Checks how a table of fields drives the reading of a struct from either a JSON object or a JSON
 * array. Two record descriptions share one table and differ in whether the array form may leave
 * fields out. Thin reader functions hand them to read_record, and parse runs those functions over
 * a whole text. The tests then compare the filled struct, or the error with its place, and finally
 * call a reader in the middle of a document and look fields up by key.
 */
#include "quorl-json/record.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quorl-json/document.h"

namespace quorl::json {
namespace {

// A record with one field of each presence, an alias and a field whose reader adds its own
// message.
struct Item {
  std::string kind;
  std::optional<std::string> label;
  // The default is not zero, so a test can tell a field left alone from one that was overwritten
  // with an empty value.
  std::uint64_t count = 7;
  std::vector<std::uint32_t> codes;
  std::uint32_t even = 0;
  bool operator==(const Item&) const = default;
};

// The custom error is built without a place; in the displayed message it appears at the number
// just read. A failure of read_u32 passes through unchanged.
std::expected<std::uint32_t, JsonError> read_even(Reader& reader) {
  auto value = read_u32(reader);
  if (value && *value % 2 != 0)
    return std::unexpected(JsonError::custom("odd number: " + std::to_string(*value)));
  return value;
}

// The order matters: it gives the positions in the array form and the indexes find_field returns.
// A row holds name, alias, presence and the function that stores the value, with {} for no alias.
constexpr Field<Item> item_fields[] = {
    {"kind", "type", Presence::Required, store<&Item::kind, read_string>},
    {"label", {}, Presence::Optional, store<&Item::label, read_string>},
    {"count", {}, Presence::Defaulted, store<&Item::count, read_u64>},
    {"codes", {}, Presence::Defaulted, store<&Item::codes, read_list<read_u32>>},
    {"even", {}, Presence::Required, store<&Item::even, read_even>},
};
constexpr Record<Item> item_record{"struct Item", "struct Item with 5 elements", item_fields};
// The first text appears in type errors and the second in length errors. The 5 is plain text, so
// it must be kept in step with the table by hand.
constexpr Record<Item> strict_item_record{"struct Item", "struct Item with 5 elements", item_fields,
                                          ArrayForm::AllFields};

std::expected<Item, JsonError> read_item(Reader& reader) {
  return read_record(reader, item_record);
}
std::expected<Item, JsonError> read_strict_item(Reader& reader) {
  return read_record(reader, strict_item_record);
}

std::string item_error(std::string_view text, bool strict = false) {
  auto item = strict ? parse(text, read_strict_item) : parse(text, read_item);
  if (item) return "no error";
  return json_error_display(item.error());
}

TEST(Record, ReadsTheObjectForm) {
  auto item =
      parse(R"({"even": 2, "codes": [1, 2], "label": "x", "kind": "k", "count": 3})", read_item);
  ASSERT_TRUE(item) << json_error_display(item.error());
  EXPECT_EQ(*item, (Item{"k", "x", 3, {1, 2}, 2}));

  // The alias stands in for kind, null leaves label empty, and the absent count and codes keep the
  // struct's defaults.
  auto minimal = parse(R"({"type": "k", "even": 4, "label": null})", read_item);
  ASSERT_TRUE(minimal) << json_error_display(minimal.error());
  EXPECT_EQ(*minimal, (Item{"k", std::nullopt, 7, {}, 4}));
}

TEST(Record, SkipsUnknownKeysWhateverTheirValue) {
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // Keys are case-sensitive, so "Kind" is unknown and its number is skipped. So is the deep array,
  // though it goes far beyond the nesting limit for values that are read.
  std::string text = R"({"Kind": 1, "x": {"y": [null, {"z": "w"}]}, "kind": "k", "deep": )" + deep +
                     R"(, "even": 0})";
  auto item = parse(text, read_item);
  ASSERT_TRUE(item) << json_error_display(item.error());
  EXPECT_EQ(item->kind, "k");
}

TEST(Record, ObjectFormErrors) {
  // Missing fields are found at the closing brace, and the first one in table order is named. A
  // duplicate is reported at the colon after the second key; alias and name count as one field,
  // and a null label counts as given. Null suits optional fields but not defaulted ones such as
  // count.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"even": 2})", "missing field `kind` at line 1 column 11"},
      {R"({})", "missing field `kind` at line 1 column 2"},
      {R"({"kind": "k"})", "missing field `even` at line 1 column 13"},
      {R"({"kind": "k", "kind": "k", "even": 2})", "duplicate field `kind` at line 1 column 21"},
      {R"({"type": "k", "kind": "k", "even": 2})", "duplicate field `kind` at line 1 column 21"},
      {R"({"kind": "k", "label": null, "label": "x", "even": 2})",
       "duplicate field `label` at line 1 column 37"},
      {R"({"kind": "k", "count": null, "even": 2})",
       "invalid type: null, expected u64 at line 1 column 27"},
      {R"({"kind": "k", "even": 3})", "odd number: 3 at line 1 column 23"},
      {R"({"kind": "k", "codes": [1, -1], "even": 2})",
       "invalid value: integer `-1`, expected u32 at line 1 column 29"},
      {R"({"kind": "k", "even": 2,})", "trailing comma at line 1 column 25"},
      {R"({"kind": "k", "even": 2} x)", "trailing characters at line 1 column 26"},
      {R"("k")", "invalid type: string \"k\", expected struct Item at line 1 column 3"},
      {R"(null)", "invalid type: null, expected struct Item at line 1 column 4"},
      {R"(5)", "invalid type: integer `5`, expected struct Item at line 1 column 1"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(item_error(text), error) << text;
}

TEST(Record, ReadsTheArrayForm) {
  auto full = parse(R"(["k", "x", 3, [5], 2])", read_item);
  ASSERT_TRUE(full) << json_error_display(full.error());
  EXPECT_EQ(*full, (Item{"k", "x", 3, {5}, 2}));

  auto nulls = parse(R"(["k", null, 3, [], 2])", read_item);
  ASSERT_TRUE(nulls) << json_error_display(nulls.error());
  EXPECT_EQ(nulls->label, std::nullopt);

  // For ["k"] the length is 4, not 1: label, count and codes are passed over as absent, and
  // reading fails at index 4, the required even.
  const std::pair<std::string, std::string> cases[] = {
      {R"([])", "invalid length 0, expected struct Item with 5 elements at line 1 column 2"},
      // Optional and defaulted fields may be missing; the required one after them may not.
      {R"(["k"])", "invalid length 4, expected struct Item with 5 elements at line 1 column 5"},
      {R"(["k", "x", 3, [], 2, 9])", "trailing characters at line 1 column 22"},
      {R"(["k", "x", 3, [], 2,])", "trailing comma at line 1 column 21"},
      {R"(["k",])", "trailing comma at line 1 column 6"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(item_error(text), error) << text;
}

TEST(Record, ArrayFormCanDemandEveryField) {
  EXPECT_EQ(item_error(R"(["k", null, 3, [], 2])", true), "no error");
  // Here the same text stops at the first absent field, so the length is 1. An explicit null, as
  // above, does fill its position.
  EXPECT_EQ(item_error(R"(["k"])", true),
            "invalid length 1, expected struct Item with 5 elements at line 1 column 5");
  EXPECT_EQ(item_error(R"(["k", null, 3, []])", true),
            "invalid length 4, expected struct Item with 5 elements at line 1 column 18");
}

TEST(Record, RecordsCountTowardsTheNestingLimit) {
  // Reads a record standing inside `outer` open arrays.
  auto read_inside = [](std::size_t outer, std::string_view record) -> std::string {
    std::string text = std::string(outer, '[') + std::string(record) + std::string(outer, ']');
    Reader reader(text);
    // Each round opens an array and steps to its first element, leaving the reader at the record.
    // The closing brackets are not read.
    for (std::size_t i = 0; i < outer; ++i) {
      if (!reader.begin_array() || !reader.next_element()) return "outer array failed";
    }
    auto item = read_item(reader);
    return item ? "ok" : item.error().message;
  };
  // 126 arrays and the record make 127 open values, which fits. The codes array in the next case
  // would be the 128th.
  EXPECT_EQ(read_inside(126, R"({"kind": "k", "even": 2})"), "ok");
  EXPECT_EQ(read_inside(126, R"({"kind": "k", "codes": [], "even": 2})"),
            "recursion limit exceeded");
  EXPECT_EQ(read_inside(127, R"(["k"])"), "recursion limit exceeded");
}

TEST(Record, FindsFieldsByNameOrAlias) {
  EXPECT_EQ(find_field(item_record, "kind"), 0u);
  EXPECT_EQ(find_field(item_record, "type"), 0u);
  EXPECT_EQ(find_field(item_record, "even"), 4u);
  EXPECT_EQ(find_field(item_record, "Kind"), std::nullopt);
  // The rows without an alias must not match an empty key.
  EXPECT_EQ(find_field(item_record, ""), std::nullopt);
}

}  // namespace
}  // namespace quorl::json
