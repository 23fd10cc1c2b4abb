// The chat view's kept layout: what a frame lays out anew as the conversation changes.
#include "quorl-chat/message_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_window.h"

namespace quorl {
namespace {

class MessageLayoutTest : public ::testing::Test {
 protected:
  MessageLayoutTest() {
    metrics.caption_font = window_font(FontFamily::Proportional, 13.0f);
    metrics.text_font = window_font(FontFamily::Proportional, 15.0f);
    metrics.text_width = 300.0f;
    metrics.inner = Margin{15.0f, 15.0f, 11.0f, 11.0f};
    metrics.caption_gap = 11.0f;
    metrics.bubble_gap = 17.0f;
    for (int i = 0; i < 10000; ++i) {
      turns.push_back({i % 2 ? "assistant" : "user", "turn " + std::to_string(i) + " says hello"});
    }
  }

  // A view at the list's end, 600 points tall.
  std::size_t update() {
    const float end = layout.size() > 0 ? layout.top(layout.size()) : 1.0e9f;
    return layout.update(turns, metrics, end - 600.0f, end);
  }

  HeadlessWindow screen;
  BubbleMetrics metrics;
  std::vector<Message> turns;
  MessageLayout layout;
};

TEST_F(MessageLayoutTest, AFrameLaysOutOnlyWhatChanged) {
  EXPECT_EQ(update(), 10000u) << "the first frame lays out every turn";
  EXPECT_EQ(update(), 0u) << "nothing changed";

  // A streamed piece: the last bubble only, and it grows by a line when its text wraps anew.
  const float height = layout.bubble(9999).size.y;
  const float end = layout.top(10000);
  turns.back().content += " and goes on with a longer answer that needs a second line";
  EXPECT_EQ(update(), 1u);
  EXPECT_EQ(layout.bubble(9999).size.y, height + 15.0f);
  EXPECT_EQ(layout.top(10000), end + 15.0f);

  // Send: two turns more (the vector may move); the others are compared, not laid out.
  turns.push_back({"user", "next"});
  turns.push_back({"assistant", ""});
  EXPECT_EQ(update(), 2u);
  EXPECT_EQ(layout.top(10001), layout.top(10000) + layout.bubble(10000).size.y + 17.0f);

  // Retry: the last answer replaced by an empty one.
  turns.back().content = "an answer";
  EXPECT_EQ(update(), 1u);
  turns.pop_back();
  turns.push_back({"assistant", ""});
  EXPECT_EQ(update(), 1u);

  // A role changed in place is a different bubble.
  turns.back().role = "user";
  EXPECT_EQ(update(), 1u);

  // Another width lays every bubble out again.
  metrics.text_width = 500.0f;
  EXPECT_EQ(update(), turns.size());
  EXPECT_EQ(update(), 0u);
}

TEST_F(MessageLayoutTest, OnlyTheLastTurnAndTheTurnsInSightAreCompared) {
  update();
  const auto [from, to] = layout.in_view(layout.top(10000) - 600.0f, layout.top(10000));
  ASSERT_GT(to - from, 3u);
  ASSERT_EQ(to, 10000u);

  // A turn far out of sight is not even looked at; one in sight is, at once.
  turns[100].content = "changed out of sight, and much longer than it was before it changed";
  EXPECT_EQ(update(), 0u);
  turns[from + 1].content = "changed in sight, and much longer than it was before it changed";
  EXPECT_EQ(update(), 1u);

  // Another list (another conversation shown) is compared turn by turn.
  std::vector<Message> other = turns;
  EXPECT_EQ(layout.update(other, metrics, 0.0f, 600.0f), 1u) << "turn 100 differs";
}

TEST_F(MessageLayoutTest, TheBubblesInAView) {
  turns.resize(3);
  update();
  const float h0 = layout.bubble(0).size.y;
  EXPECT_EQ(layout.top(1), h0 + 17.0f);
  using Range = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(layout.in_view(0.0f, 1.0f), Range(0, 1));
  EXPECT_EQ(layout.in_view(h0 - 1.0f, h0 + 1.0f), Range(0, 1)) << "the gap holds no bubble";
  EXPECT_EQ(layout.in_view(h0, layout.top(1) + 1.0f), Range(1, 2));
  EXPECT_EQ(layout.in_view(-50.0f, 1.0e6f), Range(0, 3));
  EXPECT_EQ(layout.in_view(1.0e6f, 2.0e6f), Range(3, 3));
}

}  // namespace
}  // namespace quorl
