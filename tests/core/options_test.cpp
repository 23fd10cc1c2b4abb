/*
 * Checks how model options are read from JSON, either as an object with named keys or as an array
 * with one element per field in a fixed order. Both forms go through the same reader and must fill
 * the same structure, with null meaning absent. Faults are compared as whole messages, including
 * line and column, so both the wording and the point where reading stops are fixed here.
 */
#include "quorl-core/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quorl {
namespace {

// Turns success into a text too, so a case that wrongly parses shows up as a plain mismatch.
std::string error_of(std::string_view text) {
  auto options = deserialize_options(text);
  if (options) return "no error";
  return json::json_error_display(options.error());
}

// Builds the array form without spaces, so columns can be counted: array_of(2) gives [null,null],
// and a count of 0 gives [].
std::string array_of(std::size_t count, std::string_view element = "null") {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += ",";
    text += element;
  }
  return text + "]";
}

// Null in either form equals a key left out, and whitespace around the value is allowed.
TEST(OptionsRead, EmptyFormsLeaveEveryFieldAbsent) {
  for (const std::string& text :
       {std::string("{}"), array_of(18), std::string(" {\"stop\": null}\n")}) {
    auto options = deserialize_options(text);
    ASSERT_TRUE(options) << text << ": " << json::json_error_display(options.error());
    EXPECT_EQ(*options, Options{}) << text;
  }
}

TEST(OptionsRead, ReadsEveryFieldByItsType) {
  // The values probe limits: the seed is the largest 64-bit unsigned number, and the temperature
  // is an integer given for a float. Unknown keys are skipped with their whole nested value, and a
  // key in other letter case counts as unknown.
  auto options = deserialize_options(R"({
    "num_ctx": 4096, "num_batch": 512, "num_gpu": -1, "main_gpu": 0, "num_thread": 8,
    "num_keep": -2, "num_predict": -1, "seed": 18446744073709551615, "temperature": 1,
    "top_k": 40, "top_p": 0.9, "min_p": 0.05, "typical_p": 1e39, "repeat_last_n": 64,
    "repeat_penalty": 1.1, "presence_penalty": -1e39, "frequency_penalty": 0,
    "stop": ["<|im_end|>", ""], "NUM_CTX": "ignored", "other": [[{"deep": 1}]]
  })");
  ASSERT_TRUE(options) << json::json_error_display(options.error());
  EXPECT_EQ(options->num_ctx, 4096u);
  EXPECT_EQ(options->num_batch, 512u);
  EXPECT_EQ(options->num_gpu, -1);
  EXPECT_EQ(options->main_gpu, 0u);
  EXPECT_EQ(options->num_thread, 8u);
  EXPECT_EQ(options->num_keep, -2);
  EXPECT_EQ(options->num_predict, -1);
  EXPECT_EQ(options->seed, 18446744073709551615u);
  EXPECT_EQ(options->temperature, 1.0f);
  EXPECT_EQ(options->top_k, 40u);
  EXPECT_EQ(options->top_p, 0.9f);
  EXPECT_EQ(options->min_p, 0.05f);
  // 1e39 fits a double but exceeds the largest float, about 3.4e38, so it becomes infinity instead
  // of an error.
  EXPECT_EQ(options->typical_p, INFINITY);
  EXPECT_EQ(options->repeat_last_n, 64);
  EXPECT_EQ(options->repeat_penalty, 1.1f);
  EXPECT_EQ(options->presence_penalty, -INFINITY);
  EXPECT_EQ(options->frequency_penalty, 0.0f);
  EXPECT_EQ(options->stop, (std::vector<std::string>{"<|im_end|>", ""}));
}

// Most numbers equal their position, with a minus sign where the field is signed, so a shifted or
// swapped field shows. A null still takes up its place.
TEST(OptionsRead, ArrayFormGivesAllEighteenInOrder) {
  std::string text =
      R"([1, 2, -3, 4, 5, -6, -7, 8, 0.5, 10, 0.25, null, null, -14, null, null, null, ["x"]])";
  auto options = deserialize_options(text);
  ASSERT_TRUE(options) << json::json_error_display(options.error());
  EXPECT_EQ(options->num_ctx, 1u);
  EXPECT_EQ(options->num_gpu, -3);
  EXPECT_EQ(options->num_predict, -7);
  EXPECT_EQ(options->seed, 8u);
  EXPECT_EQ(options->temperature, 0.5f);
  EXPECT_EQ(options->top_k, 10u);
  EXPECT_EQ(options->top_p, 0.25f);
  EXPECT_EQ(options->min_p, std::nullopt);
  EXPECT_EQ(options->repeat_last_n, -14);
  EXPECT_EQ(options->stop, (std::vector<std::string>{"x"}));
}

TEST(OptionsRead, ReportsFaults) {
  // Columns count from 1. Seventeen ones take 17 digits, 16 commas and 2 brackets, so the closing
  // bracket is column 35. With nineteen nulls, the eighteenth ends at column 90, the comma is 91,
  // and the surplus element is reported at 92. A number one past the 64-bit limit is read as
  // floating point, hence its message. Unlike 1e39, 1e400 exceeds even a double and is refused. A
  // repeated key is refused before its second value is read, even if the first was null.
  const std::pair<std::string, std::string> cases[] = {
      {"[]", "invalid length 0, expected struct Options with 18 elements at line 1 column 2"},
      {array_of(17, "1"),
       "invalid length 17, expected struct Options with 18 elements at line 1 column 35"},
      {array_of(19), "trailing characters at line 1 column 92"},
      {R"({"top_k": 40.0})",
       "invalid type: floating point `40.0`, expected u32 at line 1 column 14"},
      {R"({"num_ctx": -1})", "invalid value: integer `-1`, expected u32 at line 1 column 14"},
      {R"({"num_gpu": 2147483648})",
       "invalid value: integer `2147483648`, expected i32 at line 1 column 22"},
      {R"({"seed": 18446744073709551616})",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 29"},
      {R"({"seed": -1})", "invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {R"({"num_keep": 1e3})",
       "invalid type: floating point `1000.0`, expected i32 at line 1 column 16"},
      {R"({"temperature": "0.7"})",
       "invalid type: string \"0.7\", expected f32 at line 1 column 21"},
      {R"({"temperature": true})",
       "invalid type: boolean `true`, expected f32 at line 1 column 20"},
      {R"({"temperature": 1e400})", "number out of range at line 1 column 21"},
      {R"({"stop": ["a", 1]})", "invalid type: integer `1`, expected a string at line 1 column 16"},
      {R"({"stop": "a"})", "invalid type: string \"a\", expected a sequence at line 1 column 12"},
      {R"({"num_ctx": 1, "num_ctx": 2})", "duplicate field `num_ctx` at line 1 column 25"},
      {R"({"num_ctx": null, "num_ctx": 2})", "duplicate field `num_ctx` at line 1 column 28"},
      {R"("options")",
       "invalid type: string \"options\", expected struct Options at line 1 column 9"},
      {"<html>", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(error_of(text), error) << text;
}

// Keys are matched without folding case or trimming blanks. Any other key maps to Ignore, which is
// what lets the reader skip it without an error.
TEST(OptionsFieldId, NamesTheEighteenKeysExactly) {
  EXPECT_EQ(options_field_id("num_ctx"), OptionsField::NumCtx);
  EXPECT_EQ(options_field_id("top_p"), OptionsField::TopP);
  EXPECT_EQ(options_field_id("stop"), OptionsField::Stop);
  EXPECT_EQ(options_field_id("frequency_penalty"), OptionsField::FrequencyPenalty);
  EXPECT_EQ(options_field_id("NUM_CTX"), OptionsField::Ignore);
  EXPECT_EQ(options_field_id("num_ctx "), OptionsField::Ignore);
  EXPECT_EQ(options_field_id(""), OptionsField::Ignore);
}

}  // namespace
}  // namespace quorl
