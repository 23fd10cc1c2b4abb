/*
 * Checks the parts of the conversation code that need no disk: the age text, the numbers a new
 * conversation takes from the clock, and removal by id. Each test passes in its own time points,
 * so the results do not depend on when it runs.
 */
#include "quorl-app/conversations.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

system_clock::time_point at_seconds(std::int64_t s) { return system_clock::time_point(seconds(s)); }

TEST(TimeAgo, ChoosesTheUnitByAge) {
  // Ages are rounded down to the largest unit that fits: 86399 s is 23h, and 1,000,000 s is 11.57
  // days, shown as 11d.
  const std::int64_t now = 1'700'000'000;
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "just now"},   {59, "just now"},       {60, "1m ago"},
      {3599, "59m ago"}, {3600, "1h ago"},       {86399, "23h ago"},
      {86400, "1d ago"}, {1'000'000, "11d ago"}, {-5, "just now"},  // created in the future
  };
  for (const auto& [age, text] : cases) {
    EXPECT_EQ(time_ago(static_cast<std::uint64_t>(now - age), at_seconds(now)), text) << age;
  }
  // Days are the largest unit, so even an age of 19675 days is not turned into years.
  EXPECT_EQ(time_ago(0, at_seconds(now)), std::to_string(now / 86400) + "d ago");
  EXPECT_EQ(time_ago(10, at_seconds(-100)), "just now");  // clock before the epoch
  EXPECT_EQ(time_ago(0, at_seconds(59) + milliseconds(999)), "just now");
}

TEST(ConversationMake, TakesIdAndCreatedFromTheClock) {
  const auto now = system_clock::time_point(milliseconds(1'700'000'123'456));
  const Conversation c = Conversation::make("llama3:8b", now);
  EXPECT_EQ(c.id, 1'700'000'123'456u);
  EXPECT_EQ(c.created, 1'700'000'123u);
  EXPECT_EQ(c.title, "New chat");
  EXPECT_EQ(c.model, "llama3:8b");
  EXPECT_TRUE(c.messages.empty());

  // Three seconds before the epoch would wrap to a huge unsigned number; both fields stop at 0
  // instead.
  const Conversation early = Conversation::make("", at_seconds(-3));
  EXPECT_EQ(early.id, 0u);
  EXPECT_EQ(early.created, 0u);
}

TEST(RemoveConversation, RemovesEveryMatchAndKeepsTheOrder) {
  auto make = [](std::uint64_t id, std::string title) {
    Conversation c;
    c.id = id;
    c.title = std::move(title);
    return c;
  };
  std::vector<Conversation> list{make(1, "a"), make(2, "b"), make(1, "c"), make(3, "d")};
  // An id that is not in the list changes nothing.
  remove_conversation(list, 9);
  EXPECT_EQ(list.size(), 4u);
  remove_conversation(list, 1);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].title, "b");
  EXPECT_EQ(list[1].title, "d");
}

}  // namespace
}  // namespace quorl
