// The panels in headless frames with synthetic input: clicks, the context menu, typing and Enter.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/app_fixture.h"
#include "drawn_text.h"
#include "headless_window.h"
#include "quorl-chat/chat_window.h"
#include "quorl-ui/click_region.h"
#include "quorl-ui/widgets.h"

namespace quorl {
namespace {

// Drives a ChatWindow frame by frame through a HeadlessWindow and checks the effect on the app's
// state, on the commands it sent, on ImGui's scroll and focus state and on the vertices drawn. A
// test starts the app with stored conversations, looks up a widget's position by its ImGui id and
// feeds pointer, wheel or key input there. The window is built on the app, so one of the two start
// helpers has to run before anything is looked up. Worker replies are played by handing events to
// the app directly, and frames must be drawn before their effect can be located.
class WindowFramesTest : public AppFixture {
 protected:
  // Passes a token that isn't empty, since without one the Settings window is open from the start;
  // tests that want that call start_window and draw their own frames.
  void open(std::vector<Conversation> stored) {
    start_window("tok", std::move(stored));
    screen.settle(*window);
  }

  // start() must come first because the window is constructed from *app. No frame is drawn here,
  // so the panels can't be looked up until the caller has run some.
  void start_window(std::string token, std::vector<Conversation> stored) {
    start(std::move(token), std::move(stored));
    window = std::make_unique<ChatWindow>(*app);
  }

  // A failed lookup is reported but doesn't end the test: gtest's ASSERT macros need a function
  // returning void. The caller then gets (0, 0) and its click lands in the corner, so the first
  // failure reported is the one to read.
  ImVec2 find(const char* window_name, const char* widget) {
    ImGuiWindow* w = screen.window(window_name);
    EXPECT_NE(w, nullptr) << window_name;
    if (w == nullptr) return {};
    auto at = screen.locate(*window, HeadlessWindow::id_in(w, widget), w->Rect());
    EXPECT_TRUE(at.has_value()) << widget;
    return at.value_or(ImVec2());
  }

  // Rows are found by the conversation's id, not by title, so this also works where titles repeat,
  // as in the list of thirty rows all called "Chat". The panel must have been drawn before.
  ImVec2 find_row(std::uint64_t id) {
    auto at = screen.locate(*window, region_id(id), screen.window("conversations_panel")->Rect());
    EXPECT_TRUE(at.has_value());
    return at.value_or(ImVec2());
  }

  // An ImGui id depends on the window it is made in, so an entry inside a scrolling child needs
  // that child passed here, not the panel around it. w must not be null.
  ImVec2 find_in_window(ImGuiWindow* w, const char* widget) {
    auto at = screen.locate(*window, HeadlessWindow::id_in(w, widget), w->Rect());
    EXPECT_TRUE(at.has_value()) << widget;
    return at.value_or(ImVec2());
  }

  // Gives null as long as the chat area hasn't been drawn or has no child. Tests keep the pointer
  // across frames; that works because ImGui keeps its window objects between frames and updates
  // them in place.
  ImGuiWindow* chat_scroll_area() {
    ImGuiWindow* area = screen.window("chat_area");
    return area != nullptr && !area->DC.ChildWindows.empty() ? area->DC.ChildWindows[0] : nullptr;
  }

  // Declared before window, so it is destroyed after it and ImGui is still there while the
  // ChatWindow goes away.
  HeadlessWindow screen;
  std::unique_ptr<ChatWindow> window;
};

TEST_F(WindowFramesTest, NewChatButton) {
  open({conversation(1, "One", "")});
  screen.click(*window, find("conversations_panel", "+ New"));
  ASSERT_EQ(app->conversations.size(), 2u);
  // The new chat goes in front of the stored one, so index 0 is the new entry and "One" has moved
  // to index 1.
  EXPECT_EQ(app->conversations[0].title, "New chat");
  EXPECT_EQ(app->current, app->conversations[0].id);
  EXPECT_TRUE(saved());
}

TEST_F(WindowFramesTest, RowClickSelectsAndSecondaryClickOpensTheMenu) {
  open({conversation(1, "One", ""), conversation(2, "Two", "m:2")});
  const ImVec2 row = find_row(2);
  screen.click(*window, row, 1);
  EXPECT_EQ(app->current, 1u) << "a secondary click requests nothing";
  ASSERT_NE(screen.window(""), nullptr) << "the context menu is open";

  screen.click(*window, find("", "Delete chat"));
  EXPECT_EQ(screen.window(""), nullptr) << "the menu closes";
  ASSERT_EQ(app->conversations.size(), 1u);
  EXPECT_EQ(app->conversations[0].id, 1u);
  EXPECT_TRUE(saved());

  // After the deletion just chat 1 is left, and it is already current, so a click on it would show
  // nothing. A third chat is put straight into the app, and its row needs frames before it can be
  // located.
  app->conversations.push_back(conversation(3, "Three", "m:3"));
  screen.frames(*window, 2);
  screen.click(*window, find_row(3));
  EXPECT_EQ(app->current, 3u);
  EXPECT_TRUE(app->loading) << "its model starts loading";
}

TEST_F(WindowFramesTest, FilterAndEnterPickOnlyASingleMatch) {
  open({conversation(1, "One", "")});
  app->handle_event(WorkerEvent::Catalog{{"llama3:8b", "qwen2:0.5b", "qwen2:7b"}});
  screen.frames(*window, 2);
  const ImVec2 field = find("catalog_panel", "##filter");

  screen.click(*window, field);
  // The blanks and capitals belong to the test: matching ignores both, so "  QWEN" fits qwen2:0.5b
  // and qwen2:7b but not llama3:8b. With two candidates Enter has to do nothing.
  screen.type(*window, "  QWEN");
  screen.press_enter(*window);
  EXPECT_TRUE(sent().empty()) << "two entries match";
  EXPECT_FALSE(app->loading);

  screen.click(*window, field);
  // The click puts the caret wherever it hit the text. End moves it behind "  QWEN", so that
  // typing "2:0 " gives "  QWEN2:0 ", which fits qwen2:0.5b alone.
  screen.press(*window, HeadlessWindow::kEndKey);
  screen.type(*window, "2:0 ");
  screen.press_enter(*window);
  auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  // get_if gives null when the command is of another kind, hence the ASSERT before load is read.
  const auto* load = std::get_if<WorkerCommand::LoadModel>(&commands[0].value);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->name, "qwen2:0.5b");
  EXPECT_EQ(window->state.catalog_filter, "  QWEN2:0 ") << "the filter keeps its text";
}

TEST_F(WindowFramesTest, EnterInTheMessageFieldSendsAndKeepsFocus) {
  open({conversation(1, "New chat", "m:1")});
  app->loaded_model = "m:1";
  screen.frames(*window, 2);
  const ImVec2 field = find("input_panel", "##message");
  const ImGuiID field_id = HeadlessWindow::id_in(screen.window("input_panel"), "##message");

  screen.press_enter(*window);
  EXPECT_TRUE(sent().empty()) << "Enter without the field focused";

  screen.click(*window, field);
  screen.type(*window, "hello there");
  screen.press_enter(*window);
  auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  const auto* generate = std::get_if<WorkerCommand::Generate>(&commands[0].value);
  ASSERT_NE(generate, nullptr);
  EXPECT_EQ(generate->prompt, "hello there");
  EXPECT_EQ(window->state.input, "");
  // The chat was still titled "New chat", so its first message becomes the title.
  EXPECT_EQ(app->conversations[0].title, "hello there");

  // The worker answers; the field has focus again and takes the next message at once.
  app->handle_event(WorkerEvent::Done{});
  screen.frames(*window, 2);
  EXPECT_EQ(screen.active_id(), field_id);
  screen.type(*window, "more");
  EXPECT_EQ(window->state.input, "more");
}

TEST_F(WindowFramesTest, SettingsWindowToggleCloseAndSave) {
  start_window("", {conversation(1, "One", "")});
  // ImGui sizes a window from content measured in an earlier frame, so one frame might not give
  // the final width and centre checked below.
  screen.frames(*window, 3);
  ASSERT_TRUE(window->state.show_settings) << "no token: the window is open at start";
  const char* settings = "\u2699 Settings";
  ImGuiWindow* settings_window = screen.window(settings);
  ASSERT_NE(settings_window, nullptr);
  // Rect() is the outer rectangle: 360 of content and a margin of 16 on either side make at least
  // 392.
  EXPECT_GE(settings_window->Rect().GetWidth(), 360.0f + 2.0f * 16.0f)
      << "content at least 360 wide";
  // 420 is half the headless window's width of 840.
  EXPECT_NEAR(settings_window->Rect().GetCenter().x, 420.0f, 1.0f) << "centred on the window";

  screen.click(*window, find(settings, "Save"));
  EXPECT_EQ(app->token_msg, "Saved \u2014 it'll be remembered next time.");
  // ImGui creates the title bar's close button under the id "#CLOSE", so it can be located like a
  // labelled widget.
  screen.click(*window, find(settings, "#CLOSE"));
  EXPECT_FALSE(window->state.show_settings) << "the title bar's close control";

  // The same text names the Settings window and labels the button in the top bar; the window name
  // passed to find decides which is meant. This button toggles: the first click opens the window,
  // the second closes it.
  screen.click(*window, find("top_panel", settings));
  EXPECT_TRUE(window->state.show_settings);
  EXPECT_EQ(app->token_msg, "Saved \u2014 it'll be remembered next time.") << "kept on reopening";
  screen.click(*window, find("top_panel", settings));
  EXPECT_FALSE(window->state.show_settings);
}

TEST_F(WindowFramesTest, RetryThenStopFromTheBottomBar) {
  open({conversation(1, "One", "m:1", {{"user", "A"}, {"assistant", "B"}})});
  model_ready("m:1");
  screen.settle(*window);
  screen.click(*window, find("input_panel", "\u21bb Retry"));
  EXPECT_TRUE(app->generating);
  EXPECT_EQ(app->status, "Regenerating\u2026");
  ASSERT_EQ(sent().size(), 1u);

  // The bar has to be drawn again after the click on Retry before Stop can be located in it.
  screen.frames(*window, 2);
  screen.click(*window, find("input_panel", "Stop"));
  // Stop is a request: the click raises the shared flag and changes the status, while generating
  // stays true. Clearing generating here would present the answer as finished while the worker may
  // still be producing it.
  EXPECT_TRUE(app->stop->load());
  EXPECT_EQ(app->status, "Stopping\u2026");
  EXPECT_TRUE(app->generating) << "until the worker answers";
}

TEST_F(WindowFramesTest, ThemeHoldsEveryFrame) {
  open({conversation(1, "One", "")});
  // Both places that hold the look are spoiled, the UI's own style and ImGui's global one, and a
  // single frame has to restore both. Five text styles afterwards mean that "Custom" is gone
  // rather than kept beside the rest.
  screen.ui().style.text_styles.emplace_back(std::string("Custom"), FontId{30.0f});
  ImGui::GetStyle().Colors[ImGuiCol_Text] = ImVec4(1, 0, 0, 1);
  screen.frame(*window);
  const auto& styles = screen.ui().style.text_styles;
  ASSERT_EQ(styles.size(), 5u);
  const std::vector<std::pair<TextStyleName, FontId>> expected = {
      {TextStyle::Heading, {22.0f, FontFamily::Proportional}},
      {TextStyle::Body, {15.0f, FontFamily::Proportional}},
      {TextStyle::Button, {15.0f, FontFamily::Proportional}},
      {TextStyle::Monospace, {13.5f, FontFamily::Monospace}},
      {TextStyle::Small, {12.0f, FontFamily::Proportional}},
  };
  EXPECT_EQ(styles, expected);
  EXPECT_EQ(look_color(TextLook{}), TEXT);
  const ImVec4 text = ImGui::GetStyle().Colors[ImGuiCol_Text];
  // Comparing red is enough to notice the spoiled colour: the theme's 0xE9 is 233 / 255, about
  // 0.914, while the colour set above has 1.
  EXPECT_EQ(Color::hex(0xE9EDF1).vec4().x, text.x);
  EXPECT_EQ(screen.ui().style.visuals.selection_bg, ACCENT.with_alpha(90));
  EXPECT_EQ(screen.ui().style.visuals.active.fg_stroke.color, ON_ACCENT);
  EXPECT_EQ(screen.ui().style.visuals.hovered.bg_stroke, (Stroke{1.0f, ACCENT}));

  // Relative to the point passed in, the stroke starts 2.08 right and 7.02 down, turns at 5.46
  // right and 10.14 down and ends at 10.92 right and 3.38 down. As y grows downwards, the corner
  // is the lowest point.
  const CheckMarkPoints p = check_mark_points(ImVec2(100.0f, 50.0f));
  EXPECT_NEAR(p.start.x, 102.08f, 1e-3);
  EXPECT_NEAR(p.start.y, 57.02f, 1e-3);
  EXPECT_NEAR(p.corner.x, 105.46f, 1e-3);
  EXPECT_NEAR(p.corner.y, 60.14f, 1e-3);
  EXPECT_NEAR(p.end.x, 110.92f, 1e-3);
  EXPECT_NEAR(p.end.y, 53.38f, 1e-3);
}

TEST_F(WindowFramesTest, LongConversationPaintsOnlyWhatIsInSight) {
  std::vector<Message> turns;
  for (int i = 0; i < 1000; ++i) {
    turns.push_back({i % 2 ? "assistant" : "user", "turn " + std::to_string(i)});
  }
  open({conversation(1, "Long", "m:1", turns)});
  // Without culling, a thousand bubbles overflow the 16-bit indices of one draw list.
  ImGuiWindow* area = screen.window("chat_area");
  ASSERT_NE(area, nullptr);
  ASSERT_FALSE(area->DC.ChildWindows.empty());
  // A 16-bit index reaches vertices 0 to 65535, so one list has to stay below 65536.
  EXPECT_LT(area->DC.ChildWindows[0]->DrawList->VtxBuffer.Size, 1 << 16);
  EXPECT_GT(area->DC.ChildWindows[0]->Scroll.y, 0.0f) << "the view starts at its end";
}

TEST_F(WindowFramesTest, ALongMessageIsDrawnWholeWhereverTheViewIs) {
  // A pasted 50 KB: numbered lines, each too short to wrap.
  std::string paste;
  // Ends as the number of the paste's last line. The loop stops after the line that reaches 51,200
  // bytes, so that line is complete: 999 lines take 21,870 bytes, the rest are 23 bytes each, and
  // the last number is 2275.
  int count = 0;
  while (paste.size() < 50 * 1024) paste += "pasted line " + std::to_string(++count) + " of it\n";
  open({conversation(1, "Paste", "m:1", {{"user", paste}})});
  ImGuiWindow* view = chat_scroll_area();
  ASSERT_NE(view, nullptr);
  const ImFont& body = *window_font(FontFamily::Proportional, 15.0f);
  // What is drawn: consecutive lines of the paste, each where its number puts it, filling the
  // view. Returns the first line's number.
  auto drawn_run = [&](const char* where) {
    // The text's first line lies below the bubble's top margin, the caption and its gap.
    const float text_top = view->DC.CursorStartPos.y + 11.0f + 13.0f + 8.0f + 3.0f;
    const std::vector<DrawnLine> lines = drawn_lines(*view->DrawList, body);
    // One line fewer than fit is accepted, since lines may be cut at the view's edges: a view 300
    // high must show at least 19.
    EXPECT_GE(lines.size(), static_cast<std::size_t>(view->InnerRect.GetHeight() / 15.0f) - 1)
        << where;
    // The EXPECT above doesn't stop the lambda, so an empty result has to leave before lines[0] is
    // read. 0 can't be mistaken for a line, as the paste counts from 1.
    if (lines.empty()) return 0;
    const int first = static_cast<int>(std::lround((lines[0].top - text_top) / 15.0f)) + 1;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      const int n = first + static_cast<int>(k);
      // Blanks leave no glyphs in the draw list, so they are taken out of the expected text as
      // well.
      EXPECT_EQ(lines[k].text, without_blanks("pasted line " + std::to_string(n) + " of it"))
          << where << " line " << n;
      // Checking the position along with the text catches a run that has the right lines at the
      // wrong height, for instance after a wrong count of the lines skipped above the view.
      EXPECT_FLOAT_EQ(lines[k].top, text_top + 15.0f * static_cast<float>(n - 1)) << where;
    }
    return first;
  };

  // The view starts at the end: the paste's last line is in sight.
  const int at_end = drawn_run("at the end");
  const std::vector<DrawnLine> lines = drawn_lines(*view->DrawList, body);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().text, without_blanks("pasted line " + std::to_string(count) + " of it"));
  EXPECT_LT(lines.back().top + 15.0f, view->ClipRect.Max.y);
  // ImGui draws a glyph with four vertices. The whole paste has almost 40,000 visible characters
  // and would take about 159,000.
  EXPECT_LT(view->DrawList->VtxBuffer.Size, 20000) << "only the lines in sight";

  // Up by thirty wheel notches, and up to the top by dragging the scroll bar's thumb.
  screen.wheel(*window, view->Rect().GetCenter(), 30.0f);
  const int higher = drawn_run("thirty notches up");
  // At five lines a notch, thirty notches are about 150 lines; the test asks for more than 100 and
  // so doesn't depend on the exact step.
  EXPECT_LT(higher, at_end - 100);
  const ImRect bar = ImGui::GetWindowScrollbarRect(view, ImGuiAxis_Y);
  // The drag ends 200 points beyond the bar's top, so the scroll position is clamped to exactly 0
  // instead of stopping near it.
  screen.drag(*window, ImVec2(bar.GetCenter().x, bar.Max.y - 4.0f),
              ImVec2(bar.GetCenter().x, bar.Min.y - 200.0f));
  EXPECT_EQ(view->Scroll.y, 0.0f);
  EXPECT_EQ(drawn_run("at the top"), 1);
}

TEST_F(WindowFramesTest, BubblesTakeTheirTextsSizeAndStandApart) {
  const std::string wraps(18, 'w');  // two of them are wider than the bubble's room
  open({conversation(
      1, "C", "m:1",
      {{"user", "hi"}, {"assistant", ""}, {"User", wraps + " " + wraps + " " + wraps}})});
  ImGuiWindow* view = chat_scroll_area();
  ASSERT_NE(view, nullptr);
  const ImFont& caption_font = *window_font(FontFamily::Proportional, 13.0f);
  const ImFont& body = *window_font(FontFamily::Proportional, 15.0f);
  // Captions are set in 13 points and messages in 15, which are separate fonts, so the font passed
  // to drawn_lines tells the two kinds of line apart.
  const std::vector<DrawnLine> captions = drawn_lines(*view->DrawList, caption_font);
  const std::vector<DrawnLine> texts = drawn_lines(*view->DrawList, body);
  ASSERT_EQ(captions.size(), 3u);
  ASSERT_EQ(texts.size(), 5u) << "hi, the ellipsis and three wrapped lines";
  EXPECT_EQ(captions[0].text, "You");
  EXPECT_EQ(captions[1].text, "QUORL") << "an empty answer";
  EXPECT_EQ(captions[2].text, "QUORL") << "only the role user exactly is You";
  EXPECT_EQ(texts[0].text, "hi");
  EXPECT_EQ(texts[1].text, "\u2026");
  EXPECT_EQ(texts[2].text, wraps);

  // Inside a bubble: 15 from its left, 11 below its top; the caption, the gap of 8 + 3, the text.
  const ImVec2 origin = view->DC.CursorStartPos;
  EXPECT_FLOAT_EQ(captions[0].top, origin.y + 11.0f);
  // texts[0] to texts[2] are the first lines of the three bubbles; the third bubble's two other
  // lines follow at indices 3 and 4, so one index serves both lists here.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(captions[i].left, origin.x + 15.0f);
    EXPECT_FLOAT_EQ(texts[i].top, captions[i].top + 13.0f + 8.0f + 3.0f);
  }
  // Between bubbles: the bottom margin of 11, the gap of 8 + 9, the next top margin of 11.
  EXPECT_FLOAT_EQ(captions[1].top, texts[0].top + 15.0f + 11.0f + 17.0f + 11.0f);
  // The ellipsis takes a full line of 15, so the empty answer's bubble is as tall as the one with
  // "hi", and the next caption is again 15 + 11 + 17 + 11 = 54 below the text's top.
  EXPECT_FLOAT_EQ(captions[2].top, texts[1].top + 15.0f + 11.0f + 17.0f + 11.0f);

  // The short turn's bubble is as wide as its caption (wider than "hi") and its margins: its fill
  // is drawn with the atlas's white pixel.
  const ImVec2 white = ImGui::GetIO().Fonts->TexUvWhitePixel;
  // If no vertex passes the filter, right - left stays hugely negative and the width check at the
  // end fails instead of passing by accident.
  float left = FLT_MAX, right = -FLT_MAX;
  for (const ImDrawVert& v : view->DrawList->VtxBuffer) {
    // Glyph vertices have other texture coordinates and drop out. The upper limit is the first
    // bubble's lower edge: from the second caption up over its margin of 11 and the gap of 17.
    // Without it the wider bubbles further down would be measured too.
    if (v.uv.x == white.x && v.uv.y == white.y && v.pos.y > origin.y + 2.0f &&
        v.pos.y < captions[1].top - 11.0f - 17.0f) {
      left = std::min(left, v.pos.x);
      right = std::max(right, v.pos.x);
    }
  }
  const float caption_width = label_size("You", TextLook{.size = 13.0f, .strong = true}).x;
  EXPECT_GT(caption_width, label_size("hi", TextLook{}).x);
  // The caption's width is rounded up before the two margins of 15 are added, so 22.4 would give
  // 23 + 30 = 53. The tolerance leaves room for the smoothed edge of the fill.
  EXPECT_NEAR(right - left, std::ceil(caption_width) + 30.0f, 1.5f);
}

TEST_F(WindowFramesTest, AMessageInManyScriptsIsDrawnAsWritten) {
  const std::string text =
      "Emoji \U0001F600\U0001F44D \u2764\uFE0F, Arabic \u0645\u0631\u062D\u0628\u0627, Hebrew "
      "\u05E9\u05DC\u05D5\u05DD, CJK \u4F60\u597D";
  open({conversation(1, "C", "m:1", {{"assistant", text}})});
  ImGuiWindow* view = chat_scroll_area();
  ASSERT_NE(view, nullptr);
  std::string drawn;
  for (const DrawnLine& line :
       drawn_lines(*view->DrawList, *window_font(FontFamily::Proportional, 15.0f))) {
    // Lines are joined before comparing, so it doesn't matter where the message wraps.
    drawn += line.text;
  }
  // Left to right in the order written (no reordering of right-to-left text); the variation
  // selector draws nothing, and nothing is drawn as the replacement character.
  std::string expected = without_blanks(text);
  // The selector is three bytes in UTF-8 and all of them have to go. It occurs once in the text,
  // after the heart; if it were taken out of the text, find would fail and erase would throw.
  expected.erase(expected.find("\uFE0F"), std::string("\uFE0F").size());
  EXPECT_EQ(drawn, expected);
}

TEST_F(WindowFramesTest, ChatViewSticksToTheEndUntilTheUserScrollsUp) {
  std::vector<Message> turns;
  for (int i = 0; i < 40; ++i) turns.push_back({i % 2 ? "assistant" : "user", "line"});
  open({conversation(1, "Long", "m:1", turns)});
  ImGuiWindow* view = chat_scroll_area();
  auto at_end = [&] { return view->Scroll.y == view->ScrollMax.y; };
  ASSERT_GT(view->ScrollMax.y, 0.0f);
  EXPECT_TRUE(at_end());

  // The last of the forty turns has an odd index and so is an assistant's. Appending to it plays
  // the streamed answer. The reference holds as long as no message or conversation is added, since
  // that may move the vectors' elements.
  std::string& answer = app->conversations[0].messages.back().content;
  for (int i = 0; i < 5; ++i) {
    answer += "\nanother streamed line";
    screen.run_due_frames(*window);
    screen.frame(*window);  // the worker's next piece wakes the window
    screen.run_due_frames(*window);
    EXPECT_TRUE(at_end()) << "line " << i;
  }

  screen.wheel(*window, view->Rect().GetCenter(), 3.0f);
  const float scrolled = view->Scroll.y;
  EXPECT_LT(scrolled, view->ScrollMax.y);
  answer += "\nmore\nand more";
  screen.settle(*window);
  // Exact equality is meant: the text grew by two lines below the view, and even a small shift
  // would show that the view is still following the end.
  EXPECT_EQ(view->Scroll.y, scrolled) << "new text does not move a view the user scrolled";

  // Back down to the end, and it sticks again.
  screen.wheel(*window, view->Rect().GetCenter(), -10.0f);
  // Ten notches are 750 points, far more than the 225 of the three notches up and the 30 of the
  // two new lines, so the view is stopped by its end.
  EXPECT_TRUE(at_end());
  answer += "\nthe end";
  screen.settle(*window);
  EXPECT_TRUE(at_end());
}

TEST_F(WindowFramesTest, WheelGlidesAndTheContentDrags) {
  std::vector<Message> turns;
  for (int i = 0; i < 40; ++i) turns.push_back({i % 2 ? "assistant" : "user", "line"});
  open({conversation(1, "Long", "m:1", turns)});
  ImGuiWindow* view = chat_scroll_area();
  const float end = view->ScrollMax.y;
  // The steps below need room above the end: 75 points for the notch and 120 for the drag.
  ASSERT_GT(end, 400.0f);

  // One notch up: the view glides there over several frames.
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = view->Rect().GetCenter();
  // The wheel is set by hand instead of through screen.wheel(), so that the position can be read
  // in the middle of the glide.
  io.MouseWheel = 1.0f;
  screen.frame(*window);
  io.MouseWheel = 0.0f;
  screen.frame(*window);
  const float gliding = view->Scroll.y;
  EXPECT_LT(gliding, end);
  screen.run_due_frames(*window);
  const float landed = view->Scroll.y;
  EXPECT_LT(landed, gliding) << "still moving after the first frames";
  EXPECT_NEAR(end - landed, 75.0f, 1.0f) << "five lines of the body font";
  EXPECT_TRUE(screen.idle());

  // Dragging the content down by 120 points shows what lies 120 points further up; no bubble
  // or row reacts.
  const ImVec2 from = view->Rect().GetCenter();
  screen.drag(*window, from, ImVec2(from.x, from.y + 120.0f));
  EXPECT_NEAR(view->Scroll.y, landed - 120.0f, 1.0f);
  EXPECT_TRUE(screen.idle());
}

TEST_F(WindowFramesTest, DraggingTheListScrollsItWithoutOpeningARow) {
  std::vector<Conversation> many;
  for (std::uint64_t id = 1; id <= 30; ++id) many.push_back(conversation(id, "Chat", ""));
  open(many);
  ImGuiWindow* list = screen.window("conversations_panel")->DC.ChildWindows[0];
  ASSERT_GT(list->ScrollMax.y, 100.0f);
  const ImVec2 row = find_row(5);
  // The content follows the pointer, so the button is released over row 5 again; what keeps this
  // from being a click is the distance moved. Dragging up by 100 raises the scroll position by
  // 100.
  screen.drag(*window, row, ImVec2(row.x, row.y - 100.0f));
  EXPECT_NEAR(list->Scroll.y, 100.0f, 1.0f);
  EXPECT_EQ(app->current, 1u) << "a drag is not a click";
}

TEST_F(WindowFramesTest, AnIdleWindowDrawsNothingWhateverIsOpen) {
  std::vector<Message> turns;
  for (int i = 0; i < 300; ++i) {
    turns.push_back(
        {i % 2 ? "assistant" : "user", "turn " + std::to_string(i) +
                                           ", long enough to wrap at least once inside "
                                           "the bubble of a window of the default size"});
  }
  open({conversation(1, "Long", "m:1", turns), conversation(2, "Other", "")});
  ImGuiWindow* view = chat_scroll_area();
  EXPECT_EQ(view->Scroll.y, view->ScrollMax.y) << "at the end, exactly";
  EXPECT_TRUE(screen.idle()) << "at the end";
  screen.move_to(*window, view->Rect().GetCenter());
  EXPECT_TRUE(screen.idle()) << "after the pointer came to rest over the view";
  screen.wheel(*window, view->Rect().GetCenter(), 2.0f);
  EXPECT_TRUE(screen.idle()) << "scrolled up";
  // Four notches down after two up overshoot, so the view is clamped and can be compared with its
  // end exactly.
  screen.wheel(*window, view->Rect().GetCenter(), -4.0f);
  EXPECT_EQ(view->Scroll.y, view->ScrollMax.y);
  EXPECT_TRUE(screen.idle()) << "back at the end";

  // The pointer resting on "↻ Retry" with its tooltip, a row's context menu, the Settings window.
  screen.move_to(*window, find("input_panel", "\u21bb Retry"));
  EXPECT_TRUE(screen.idle()) << "the tooltip shown";
  screen.click(*window, find_row(2), 1);
  ASSERT_NE(screen.window(""), nullptr);
  EXPECT_TRUE(screen.idle()) << "the context menu open";
  // Closes the context menu, so that the next check concerns the Settings window alone.
  screen.press(*window, HeadlessWindow::kEscapeKey);
  window->state.show_settings = true;
  screen.settle(*window);
  EXPECT_TRUE(screen.idle()) << "the Settings window open";
}

// A window app that notes what each frame drew: the state before its requests are carried out.
struct DrawnState {
  std::size_t conversations = 0;
  bool settings_open = false;
  bool token_shown = false;
  std::string token;
  // A field added to the struct is compared without further work, but now() has to fill it too, in
  // the order of declaration.
  friend bool operator==(const DrawnState&, const DrawnState&) = default;
};

class RecordingApp : public WindowApp {
 public:
  explicit RecordingApp(ChatWindow& window) : window_(window) {}
  void update(UiContext& ui) override {
    window_.app().take_events();
    // Taken after the events, which this frame will show, and before window_.update, which draws
    // first and then carries out requests. Taken after the update, it would hold changes not yet
    // drawn and would match now() even if no further frame followed a click.
    last_drawn = now();
    window_.update(ui);
  }
  DrawnState now() const {
    const ChatApp& app = window_.app();
    return {app.conversations.size(), window_.state.show_settings, window_.state.show_token,
            app.token};
  }
  DrawnState last_drawn;

 private:
  // Not owned: the ChatWindow must outlive the recorder. In the test the recorder is a local and
  // the window belongs to the fixture, so it does.
  ChatWindow& window_;
};

TEST_F(WindowFramesTest, WhatAClickChangedIsOnScreenWithoutFurtherInput) {
  start_window("", {conversation(1, "One", "")});
  RecordingApp recorder(*window);
  screen.frames(recorder, 3);
  ASSERT_TRUE(window->state.show_settings);
  const char* settings = "\u2699 Settings";
  // The fixture's own helpers draw with *window, which would bypass the recorder. Frames run while
  // locating a widget have to go through it too, or last_drawn would be out of date.
  auto find_in = [&](const char* window, const char* widget) {
    ImGuiWindow* w = screen.window(window);
    EXPECT_NE(w, nullptr) << window;
    return screen.locate(recorder, HeadlessWindow::id_in(w, widget), w->Rect()).value_or(ImVec2());
  };

  app->token = "secret";
  screen.settle(recorder);
  screen.click(recorder, find_in(settings, "Show"));
  EXPECT_TRUE(window->state.show_token);
  // Equality means that a frame was drawn after the click's change took effect, without any input
  // to cause it.
  EXPECT_EQ(recorder.last_drawn, recorder.now()) << "the token is drawn in the clear";
  EXPECT_TRUE(screen.idle());

  screen.click(recorder, find_in(settings, "Forget"));
  EXPECT_EQ(app->token, "");
  EXPECT_EQ(recorder.last_drawn, recorder.now()) << "the field and the top bar show no token";

  screen.click(recorder, find_in(settings, "#CLOSE"));
  EXPECT_FALSE(window->state.show_settings);
  EXPECT_EQ(recorder.last_drawn, recorder.now()) << "the Settings window is gone";

  screen.click(recorder, find_in("conversations_panel", "+ New"));
  EXPECT_EQ(app->conversations.size(), 2u);
  EXPECT_EQ(recorder.last_drawn, recorder.now()) << "the new row is drawn";
  EXPECT_TRUE(screen.idle());
}

TEST_F(WindowFramesTest, AHeldClickOnARowOpensIt) {
  open({conversation(1, "One", ""), conversation(2, "Two", "")});
  const ImVec2 row = find_row(2);
  screen.move_to(*window, row);
  screen.press_button(*window);
  // The press makes the row ImGui's active item. It has to stay so in the frames that follow, or
  // the release would no longer count as a click on that row.
  EXPECT_EQ(screen.active_id(), region_id(2));
  screen.frames(*window, 5);  // frames drawn while the button stays down (a resize, a repaint)
  EXPECT_EQ(screen.active_id(), region_id(2)) << "the press is still the row's";
  screen.release_button(*window, 0, 0.2f);
  EXPECT_EQ(app->current, 2u);
}

TEST_F(WindowFramesTest, CatalogueEntriesAnswerAHeldClick) {
  open({conversation(1, "One", "")});
  app->handle_event(WorkerEvent::Catalog{{"llama3:8b", "qwen2:0.5b"}});
  screen.settle(*window);
  // The entries are in the panel's scrolling child, so their ids have to be made from that child.
  ImGuiWindow* list = screen.window("catalog_panel")->DC.ChildWindows[0];
  screen.click(*window, find_in_window(list, "qwen2:0.5b"));
  EXPECT_EQ(app->model_name, "qwen2:0.5b");
  EXPECT_TRUE(app->loading);
}

TEST_F(WindowFramesTest, TabMovesFocusAcrossPanelsAndSpaceOrEnterActivates) {
  open({conversation(1, "One", ""), conversation(2, "Two", "")});
  const ImGuiID new_chat = HeadlessWindow::id_in(screen.window("conversations_panel"), "+ New");
  // Tab from nothing focused: "⚙ Settings" in the top bar first, then "+ New".
  for (int i = 0; i < 2; ++i) screen.press_tab(*window);
  EXPECT_EQ(screen.nav_id(), new_chat);
  screen.press(*window, HeadlessWindow::kSpaceKey);
  // The Tab count below relies on the new row, so the test stops here if Space added none.
  ASSERT_EQ(app->conversations.size(), 3u);
  EXPECT_EQ(app->current, app->conversations[0].id);

  // On to the rows: the new chat, One, Two. Enter opens Two.
  for (int i = 0; i < 3; ++i) screen.press_tab(*window);
  EXPECT_EQ(screen.nav_id(), region_id(2));
  screen.press_enter(*window);
  EXPECT_EQ(app->current, 2u);
  // Shift+Tab steps back to One.
  screen.press_tab(*window, true);
  EXPECT_EQ(screen.nav_id(), region_id(1));
  screen.press(*window, HeadlessWindow::kSpaceKey);
  EXPECT_EQ(app->current, 1u);
}

TEST_F(WindowFramesTest, TabReachesTheMessageFieldAndEnterThereStillSends) {
  open({conversation(1, "New chat", "m:1")});
  model_ready("m:1");
  screen.settle(*window);
  const ImGuiID field = HeadlessWindow::id_in(screen.window("input_panel"), "##message");
  // Settings, + New, the row, then the message field (the catalogue has no entries yet).
  for (int i = 0; i < 4 && screen.active_id() != field; ++i) screen.press_tab(*window);
  // The loop stops as soon as the field is active, because a further Tab would move on from it;
  // four is the most it may take.
  ASSERT_EQ(screen.active_id(), field) << "the field takes the typing";
  screen.type(*window, "hi");
  screen.press_enter(*window);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(app->conversations[0].messages.size(), 2u);
}

TEST_F(WindowFramesTest, EveryFontDrawsEveryScriptWhateverItsSize) {
  open({conversation(1, "One", "")});
  // Latin, Vietnamese, Greek, Cyrillic, Hebrew, Arabic, the window's symbols (…, —, ·, ⚙, ↻),
  // box drawing, ideographs, Hangul, emoji and a symbol that only the emoji font has.
  const ImWchar drawn[] = {0x00E9, 0x01A1, 0x1EA1,  0x03A9,  0x0416,  0x05D0, 0x0628,
                           0x0645, 0x2026, 0x2014,  0x00B7,  0x2699,  0x21BB, 0x2500,
                           0x4F60, 0xD55C, 0x1F600, 0x1F44D, 0x1F680, 0x2764, 0x1F9E0};
  // Characters that draw nothing: the emoji variation selector, joiners, direction marks.
  const ImWchar invisible[] = {0xFE0F, 0x200D, 0x200B, 0x200F};
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
    for (float size : window_font_sizes(family)) {
      ImFont* font = window_font(family, size);
      ASSERT_NE(font, nullptr);
      // An exact match shows that the size has a font of its own and wasn't served by a
      // neighbouring one.
      EXPECT_EQ(font->FontSize, size);
      for (ImWchar c : drawn) {
        // The lookup without fallback gives null for a missing character; the ordinary one would
        // return the replacement glyph and hide the gap.
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
        ASSERT_NE(glyph, nullptr) << size << " " << std::hex << c;
        EXPECT_TRUE(glyph->Visible) << size << " " << std::hex << c;
        EXPECT_GT(glyph->AdvanceX, 0.0f) << size << " " << std::hex << c;
      }
      for (ImWchar c : invisible) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
        // These have to exist although they draw nothing, since a character missing from the font
        // is drawn as the replacement character.
        ASSERT_NE(glyph, nullptr) << size << " " << std::hex << c;
        EXPECT_FALSE(glyph->Visible) << size << " " << std::hex << c;
        EXPECT_EQ(glyph->AdvanceX, 0.0f) << size << " " << std::hex << c;
      }
    }
  }

  // Chinese, Japanese and Korean, in every font: baked once into the body font, shared scaled.
  const ImFont* body = window_font(FontFamily::Proportional, 15.0f);
  for (FontFamily family : {FontFamily::Proportional, FontFamily::Monospace}) {
    for (float size : window_font_sizes(family)) {
      ImFont* font = window_font(family, size);
      ASSERT_NE(font, nullptr);
      // 你 好 (Chinese), あ ア (kana), 한 (Hangul), 、 (CJK punctuation), ！ (full-width).
      for (ImWchar c : {0x4F60, 0x597D, 0x3042, 0x30A2, 0xD55C, 0x3001, 0xFF01}) {
        const ImFontGlyph* glyph = font->FindGlyphNoFallback(c);
        ASSERT_NE(glyph, nullptr) << size << " " << std::hex << c;
        const ImFontGlyph* baked = body->FindGlyphNoFallback(c);
        // A shared glyph is scaled by the font's size: one that advances 15 in the body font
        // advances about 22 at size 22. The tolerance of 1 allows for rounding.
        EXPECT_NEAR(glyph->AdvanceX, baked->AdvanceX * size / 15.0f, 1.0f) << size;
        EXPECT_EQ(glyph->U0, baked->U0) << "the same pixels of the atlas";
      }
    }
  }
  EXPECT_NEAR(label_size("\u4F60\u597D", TextLook{.size = 15.0f}).x,
              2.0f * label_size("\u4F60", TextLook{.size = 15.0f}).x, 0.5f);
}

}  // namespace
}  // namespace quorl
