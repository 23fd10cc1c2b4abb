/*
 * Turns the current conversation into positioned bubbles and paints just those that the clip
 * rectangle reaches. chat_view picks the turns and opens the scroll area; inside it, message_list
 * measures through a MessageLayout kept between frames, paints each visible box and hands its
 * inside to message_bubble_body. The list then reports its full extent, so that scrolling also
 * counts the bubbles it skipped. Sizes are worked out before anything is painted, so the metrics
 * given to the layout have to agree with the offsets used for drawing.
 */
#include "quorl-chat/chat_view.h"

#include <imgui.h>

#include <algorithm>

#include "quorl-ui/box.h"
#include "quorl-ui/layout.h"
#include "quorl-chat/message_layout.h"
#include "quorl-ui/scroll_area.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/widgets.h"

namespace quorl {
namespace {

// Outlives every call, so chat_view can bind a reference to it when no conversation is current,
// without copying a list in either case.
const std::vector<Message> kNoTurns;

constexpr TextLook kCaptionLook{.size = 13.0f, .strong = true};
constexpr TextLook kTextLook{.color = TEXT};

BoxLook bubble_look() {
  BoxLook look;
  look.fill = SURFACE;
  look.stroke = Stroke{1.0f, BORDER};
  look.rounding = 11.0f;
  look.inner = Margin{15.0f, 15.0f, 11.0f, 11.0f};
  return look;
}

}  // namespace

std::string_view message_caption(std::string_view role) { return role == "user" ? "You" : "QUORL"; }

Color message_caption_color(std::string_view role) {
  return role == "user" ? USER_CAPTION : ACCENT;
}

void chat_view(const ChatApp& app) {
  const Conversation* conversation = app.current_conversation();
  const std::vector<Message>& turns = conversation ? conversation->messages : kNoTurns;
  scroll_area("messages", ScrollAreaOptions{.stick_to_bottom = true}, [&] { message_list(turns); });
}

void message_list(const std::vector<Message>& turns) {
  if (turns.empty()) {
    // Nothing precedes the gap here, so the item spacing that a gap adds to comes first.
    add_space(56.0f + ImGui::GetStyle().ItemSpacing.y);
    empty_chat_welcome();
    return;
  }
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const BoxLook look = bubble_look();
  BubbleMetrics metrics;
  metrics.caption_font = look_font(kCaptionLook);
  metrics.text_font = look_font(kTextLook);
  metrics.inner = look.inner;
  // The same 3 that message_bubble_body puts below the caption. Change both together, or the
  // measured bubbles no longer fit the drawn text.
  metrics.caption_gap = spacing + 3.0f;
  metrics.bubble_gap = spacing + 9.0f;
  const ImVec2 origin = window->DC.CursorPos;
  // With the right edge at 600, the origin at 100 and 15 of inner margin on each side, lines wrap
  // at 600 - 15 - 115 = 470. The floor of 1 keeps the width positive in a very narrow panel.
  metrics.text_width =
      std::max(1.0f, layout_right() - look.inner.right - (origin.x + look.inner.left));

  // Every turn is laid out once and kept; only the bubbles in sight are drawn.
  MessageLayout& layout = current_ui().memory_of<MessageLayout>(ImGui::GetID("bubbles"));
  // The clip rectangle in the list's own coordinates: scrolled down by 300, the origin lies 300
  // above the clip's top and view_top is 300.
  const float view_top = window->ClipRect.Min.y - origin.y;
  const float view_bottom = window->ClipRect.Max.y - origin.y;
  layout.update(turns, metrics, view_top, view_bottom);
  const auto [from, to] = layout.in_view(view_top, view_bottom);
  float right = origin.x;
  for (std::size_t i = from; i < to; ++i) {
    const Bubble& bubble = layout.bubble(i);
    const ImVec2 top_left(origin.x, origin.y + layout.top(i));
    const ImRect rect(top_left, ImVec2(top_left.x + bubble.size.x, top_left.y + bubble.size.y));
    paint_rect(window->DrawList, rect, look.fill, look.stroke, look.rounding);
    ImGui::SetCursorScreenPos(ImVec2(rect.Min.x + look.inner.left, rect.Min.y + look.inner.top));
    message_bubble_body(message_caption(turns[i].role), message_caption_color(turns[i].role),
                        shown_text(turns[i]), bubble.text);
    right = std::max(right, rect.Max.x);
  }

  // The list's extent, as if every bubble had been placed: each is followed by a gap of 9.
  const std::size_t last = layout.size() - 1;
  // Placing the last bubble is enough, as its top already counts everything above it: a top of 900
  // and a height of 60 end the content at 960.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + layout.top(last)));
  ImGui::ItemSize(ImVec2(right - origin.x, layout.bubble(last).size.y));
  add_space(9.0f);
}

// The caption goes straight to the draw list without becoming an ImGui item, so message_list has
// to account for the space. `lines` must come from wrapping this same `text`.
void message_bubble_body(std::string_view caption, Color caption_color, std::string_view text,
                         const WrappedText& lines) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 pos = window->DC.CursorPos;
  TextLook caption_look = kCaptionLook;
  caption_look.color = caption_color;
  ImFont* caption_font = look_font(caption_look);
  window->DrawList->AddText(caption_font, caption_font->FontSize, pos,
                            ImGui::GetColorU32(look_color(caption_look).vec4()), caption.data(),
                            caption.data() + caption.size());
  const float text_top = pos.y + caption_font->FontSize + ImGui::GetStyle().ItemSpacing.y + 3.0f;
  lines.draw(window->DrawList, ImVec2(pos.x, text_top),
             ImGui::GetColorU32(look_color(kTextLook).vec4()), text);
}

void empty_chat_welcome() {
  centered_label("Run open models on your machine",
                 TextLook{.size = 19.0f, .color = TEXT, .strong = true});
  add_space(6.0f);
  centered_label(
      "Pick a model from the catalog on the right (or paste a name above), press Load, then chat.",
      TextLook{.color = TEXT_MUTED});
}

}  // namespace quorl
