/*
 * Walks JSON text with one Reader shared by nested callbacks, and holds the outcome against
 * parse_value on the same text. The helper gathers strings from arrays and passes errors up
 * through both callbacks; the tests check what it gathers and that its errors display alike.
 */
#include "quorl-json/walk.h"

#include <gtest/gtest.h>

#include "quorl-json/value.h"

#include <string>
#include <vector>

namespace quorl::json {
namespace {

// The strings of every array member's elements, the rest read over.
std::expected<std::vector<std::string>, JsonError> strings_in_arrays(std::string_view text) {
  Reader reader(text);
  std::vector<std::string> found;
  auto walked = for_each_member(reader, [&](const std::string&) -> Status {
    auto listed = for_each_element(reader, [&]() -> Status {
      // An error ends the walk, while an empty optional is just an element that is no string: 1
      // and the deep object add nothing.
      auto text = read_if_string(reader);
      if (!text) return std::unexpected(text.error());
      if (*text) found.push_back(**text);
      return {};
    });
    if (!listed) return std::unexpected(listed.error());
    return {};
  });
  if (!walked) return std::unexpected(walked.error());
  // False without an error means the top value is no object, so [1, 2] leaves only this marker.
  if (!*walked) found.push_back("(not an object)");
  if (Status end = reader.finish(); !end) return std::unexpected(end.error());
  return found;
}

TEST(Walk, VisitsTheWantedKindsAndReadsOverTheRest) {
  EXPECT_EQ(strings_in_arrays(R"({"a": ["x", 1, {"deep": [[]]}, "y"], "b": "z", "c": [null]})"),
            (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(strings_in_arrays("[1, 2]"), (std::vector<std::string>{"(not an object)"}));
}

TEST(Walk, AValueReadOverIsCheckedAsAWholeParseChecksIt) {
  for (std::string_view text : {R"({"a": 1, "b": {"c": tru}})", R"({"a": [1, {"b": 2,}]})",
                                R"({"a": ["x", "\ud800"]})"}) {
    const auto walked = strings_in_arrays(text);
    const auto parsed = parse_value(text);
    // Both must have failed before error() may be read below.
    ASSERT_FALSE(walked.has_value()) << text;
    ASSERT_FALSE(parsed.has_value()) << text;
    EXPECT_EQ(json_error_display(walked.error()), json_error_display(parsed.error())) << text;
  }
}

}  // namespace
}  // namespace quorl::json
