// The window's own state over the chat: what the fields and windows hold as the chat changes.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/app_fixture.h"
#include "quorl-chat/chat_window.h"

namespace quorl {
namespace {

using ChatWindowTest = AppFixture;

TEST_F(ChatWindowTest, SettingsOpensAtStartOnlyWithoutAToken) {
  // A token of blanks alone counts as no token.
  start("  \t ", std::nullopt);
  EXPECT_TRUE(ChatWindow(*app).state.show_settings);
  start("tok", std::nullopt);
  EXPECT_FALSE(ChatWindow(*app).state.show_settings);
}

TEST_F(ChatWindowTest, ANewOrAnotherChatStartsWithAnEmptyField) {
  for (const FrameRequests& request : {FrameRequests{.new_chat = true}, FrameRequests{.select = 2}}) {
    // Each request gets a freshly started app and a new window, so the second case can't pass on a
    // field that the first one emptied.
    start("tok", std::vector{conversation(1, "One", ""), conversation(2, "Two", "")});
    ChatWindow window(*app);
    window.state.input = "draft";
    window.carry_out(request);
    EXPECT_EQ(window.state.input, "");
  }
  start("tok", std::vector{conversation(1, "One", "")});
  ChatWindow window(*app);
  window.state.input = "draft";
  window.carry_out(FrameRequests{.refresh = true});
  EXPECT_EQ(window.state.input, "draft") << "other requests keep the text";
}

// Sending needs both a loaded model and text other than blanks. Each of the last two cases lacks
// one of these, so a failure points to the condition that broke.
TEST_F(ChatWindowTest, TheFieldEmptiesOnlyWhenTheMessageWentOut) {
  struct Case {
    std::string input;
    bool model;
    bool sent;
  };
  for (const Case& c : {Case{"  hi \n", true, true}, Case{"   ", true, false},
                        Case{"hi", false, false}}) {
    start("tok", std::vector{conversation(1, "New chat", "")});
    if (c.model) app->loaded_model = "m:1";
    ChatWindow window(*app);
    window.state.input = c.input;
    EXPECT_EQ(window.send_input(), c.sent) << c.input;
    // A refused message stays exactly as typed, its blanks included: "   " is still three spaces
    // afterwards, not trimmed to nothing.
    EXPECT_EQ(window.state.input, c.sent ? "" : c.input);
  }
}

}  // namespace
}  // namespace quorl
