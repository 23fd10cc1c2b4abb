// Matching catalogue entries against the filter, and the Enter pick of a single match.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "quorl-app/catalog_match.h"
#include "quorl-chat/catalog_panel.h"

namespace quorl {
namespace {

using ::testing::ElementsAre;

// Calls next_catalog_match on one cursor until it gives null, so the matches come out in the order
// the cursor meets them.
std::vector<std::string> matches(const std::vector<std::string>& catalog, std::string_view filter) {
  CatalogCursor cursor{catalog, catalog_filter_key(filter)};
  std::vector<std::string> out;
  while (const std::string* entry = next_catalog_match(cursor)) out.push_back(*entry);
  return out;
}

TEST(CatalogMatchTest, KeyIsTrimmedAndLowerCasedOnBothSides) {
  const std::vector<std::string> catalog = {"Llama3:8B", "qwen2:0.5b", "mistral:7b-instruct"};
  EXPECT_THAT(matches(catalog, ""), ElementsAre("Llama3:8B", "qwen2:0.5b", "mistral:7b-instruct"));
  // Blanks alone trim to an empty key, which matches every entry.
  EXPECT_THAT(matches(catalog, " \t "),
              ElementsAre("Llama3:8B", "qwen2:0.5b", "mistral:7b-instruct"));
  EXPECT_THAT(matches(catalog, "  LLAMA "), ElementsAre("Llama3:8B"));
  EXPECT_THAT(matches(catalog, "7B"), ElementsAre("mistral:7b-instruct")) << "tags match too";
  EXPECT_THAT(matches(catalog, "8b"), ElementsAre("Llama3:8B"));
  // The key may match anywhere in an entry, so a lone colon finds all three.
  EXPECT_THAT(matches(catalog, ":"), ElementsAre("Llama3:8B", "qwen2:0.5b", "mistral:7b-instruct"));
  EXPECT_TRUE(matches(catalog, "gpt").empty());
}

TEST(CatalogMatchTest, FullLowerCaseMapping) {
  // U+0130 lower-cases to "i" and a combining dot above under the full mapping.
  EXPECT_EQ(lower_case("\u0130ZMIR"), "i\u0307zmir");
  EXPECT_EQ(lower_case("\u00c9T\u00c9"), "\u00e9t\u00e9");
  const std::vector<std::string> catalog = {"\u0130zmir:1", "izmir:2"};
  // The filter's key is "i", U+0307, "z", just how the first entry begins once lower-cased. The
  // second has no combining dot, so it stays out.
  EXPECT_THAT(matches(catalog, "I\u0307Z"), ElementsAre("\u0130zmir:1"));
}

TEST(CatalogMatchTest, EnterPicksOnlyASingleMatch) {
  const std::vector<std::string> catalog = {"qwen2:0.5b", "qwen2:7b", "llama3:8b"};
  EXPECT_EQ(single_catalog_match(catalog, catalog_filter_key("qwen")), std::nullopt);
  // "qwen" fits two entries and picks neither; the longer "qwen2:0" leaves out "qwen2:7b" and so
  // decides.
  EXPECT_EQ(single_catalog_match(catalog, catalog_filter_key("QWEN2:0")), "qwen2:0.5b");
  EXPECT_EQ(single_catalog_match(catalog, catalog_filter_key("none")), std::nullopt);
  // An empty key matches all three entries, so there is no single one to pick, but in a catalogue
  // of one it picks that entry.
  EXPECT_EQ(single_catalog_match(catalog, ""), std::nullopt);
  EXPECT_EQ(single_catalog_match({"only:1"}, ""), "only:1");
}

}  // namespace
}  // namespace quorl
