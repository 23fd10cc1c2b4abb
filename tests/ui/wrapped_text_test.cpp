// Wrapped text: lines as ImGui wraps them, re-wrapping only the end of a grown text, and drawing
// only the lines in sight.
#include "quorl-ui/wrapped_text.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

#include "drawn_text.h"
#include "headless_window.h"

namespace quorl {
namespace {

class WrappedTextTest : public ::testing::Test {
 protected:
  HeadlessWindow screen;
  const ImFont* font = window_font(FontFamily::Proportional, 15.0f);
};

const char* const kTexts[] = {
    "",
    "word",
    "one line\n",
    "two\n\nfeeds between",
    "\n",
    "The quick brown fox jumps over the lazy dog, and then it jumps again; and again!",
    "averyveryveryverylongwordthatcannotfitonanylineatallwhatever",
    "blanks after a wrap          \nthen a feed",
    "tabs\tand\tmore\ttabs\tin\ta\tline\tof\ttext",
    "windows\r\nline\r\nends",
    "\u4F60\u597D\u4E16\u754C\u3002\u8FD9\u662F\u4E00\u4E2A\u5F88\u957F\u7684\u53E5\u5B50\u3002",
    "mixed \u0416\u0416\u0416 \u03A9\u03A9 words, \u2026 and \u2014 dashes \u2014 wrapping",
    "  leading blanks on a line that wraps somewhere along its way",
};

TEST_F(WrappedTextTest, MeasuresAsImGuiDoes) {
  // Narrower than a glyph, ImGui breaks a line feed's line twice where one glyph stands alone;
  // from there on the two agree.
  for (const char* text : kTexts) {
    for (float width : {16.0f, 30.0f, 61.5f, 120.0f, 250.0f, 2000.0f}) {
      WrappedText lines;
      lines.wrap(font, width, text);
      const ImVec2 imgui = font->CalcTextSizeA(font->FontSize, FLT_MAX, width, text);
      EXPECT_EQ(lines.size().x, std::floor(imgui.x + 0.99999f)) << text << " at " << width;
      EXPECT_EQ(lines.size().y, imgui.y) << text << " at " << width;
    }
  }
}

TEST_F(WrappedTextTest, AGrownTextWrapsAsIfWrappedWhole) {
  for (const char* text : kTexts) {
    const std::string whole = text;
    for (float width : {1.0f, 30.0f, 120.0f}) {
      WrappedText expected;
      expected.wrap(font, width, whole);
      // Every split, also inside a run of blanks, before a feed and inside a UTF-8 character.
      for (std::size_t split = 0; split <= whole.size(); ++split) {
        WrappedText grown;
        grown.wrap(font, width, whole.substr(0, split));
        grown.wrap_appended(whole);
        ASSERT_EQ(grown.line_count(), expected.line_count()) << text << " split " << split;
        for (std::size_t i = 0; i < expected.line_count(); ++i) {
          EXPECT_EQ(grown.line(whole, i), expected.line(whole, i)) << text << " split " << split;
        }
        EXPECT_EQ(grown.size().x, expected.size().x);
      }
    }
  }
}

TEST_F(WrappedTextTest, DrawsOnlyTheLinesInSight) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + " of the text\n";
  WrappedText lines;
  lines.wrap(font, 400.0f, text);
  ASSERT_EQ(lines.line_count(), 5000u);

  ImDrawList list(ImGui::GetDrawListSharedData());
  list._ResetForNewFrame();
  list.PushTextureID(ImGui::GetIO().Fonts->TexID);
  // A view of ten lines, 2,000 lines down the text.
  const float top = 100.0f - 2000.0f * 15.0f;
  list.PushClipRect(ImVec2(0.0f, 100.0f), ImVec2(800.0f, 250.0f));
  lines.draw(&list, ImVec2(20.0f, top), IM_COL32_WHITE, text);

  const std::vector<DrawnLine> drawn = drawn_lines(list, *font);
  ASSERT_GE(drawn.size(), 10u);
  EXPECT_LE(drawn.size(), 14u) << "a line or two beyond each edge at most";
  const int first = static_cast<int>(std::lround((drawn.front().top - top) / 15.0f));
  EXPECT_GE(first, 1997);
  EXPECT_LE(first, 2000);
  for (std::size_t k = 0; k < drawn.size(); ++k) {
    const int i = first + static_cast<int>(k);
    EXPECT_EQ(drawn[k].text, without_blanks("line " + std::to_string(i) + " of the text"));
    EXPECT_FLOAT_EQ(drawn[k].top, top + 15.0f * static_cast<float>(i));
    EXPECT_FLOAT_EQ(drawn[k].left, 20.0f);
  }
}

}  // namespace
}  // namespace quorl
