#include "quorl-chat/chat_view.h"

#include <imgui.h>

#include "quorl-ui/frame.h"
#include "quorl-ui/layout.h"
#include "quorl-ui/scroll_area.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/widgets.h"

namespace quorl {
namespace {

const std::vector<Message> kNoTurns;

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
  FrameLook bubble;
  bubble.fill = SURFACE;
  bubble.stroke = Stroke{1.0f, BORDER};
  bubble.rounding = 11.0f;
  bubble.inner = Margin{15.0f, 15.0f, 11.0f, 11.0f};
  for (const Message& turn : turns) {
    const std::string_view text =
        turn.content.empty() ? std::string_view("\u2026") : std::string_view(turn.content);
    frame(bubble, [&] {
      message_bubble_body(message_caption(turn.role), message_caption_color(turn.role), text);
    });
    add_space(9.0f);
  }
}

void message_bubble_body(std::string_view caption, Color caption_color, std::string_view text) {
  label(caption, TextLook{.size = 13.0f, .color = caption_color, .strong = true});
  add_space(3.0f);
  label(text, TextLook{.color = TEXT});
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
