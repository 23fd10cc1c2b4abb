/*
 * Draws the bottom of the chat window each frame and turns clicks and Enter directly into calls on
 * the app or the window. The retry row appears only when the app allows it. The input row shows
 * Stop beside a disabled field while an answer is generated, and otherwise Send, which is disabled
 * along with the field until a model is loaded.
 */
#include "quorl-chat/bottom_bar.h"

#include <imgui.h>

#include <algorithm>

#include "quorl-chat/chat_window.h"
#include "quorl-ui/layout.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/ui_context.h"
#include "quorl-ui/widgets.h"

namespace quorl {
namespace {

constexpr const char* kRetryCaption = "\u21bb Retry";
constexpr const char* kMessageField = "message";
// Room beside the message field for its button.
constexpr float kButtonRoom = 86.0f;

float field_height() {
  return ImGui::GetFontSize() + current_ui().style.spacing.field_padding.y * 2.0f;
}

}  // namespace

void bottom_bar(ChatWindow& window) {
  ChatApp& app = window.app();
  if (app.retry_shown()) {
    const float height = button_size(kRetryCaption).y;
    Row row(height);
    row.item(height);
    retry_button(app);
    row.end();
    add_space(6.0f);
  }
  input_row(window);
}

void retry_button(ChatApp& app) {
  const bool clicked = button(kRetryCaption);
  // The hover test refers to the item submitted last, so it must follow the button before any
  // other widget is drawn.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Regenerate the last response");
  if (clicked) app.retry();
}

void input_row(ChatWindow& window) {
  ChatApp& app = window.app();
  const float width = available_width() - kButtonRoom;
  // The row is as tall as the taller widget, so neither the field nor the button is cut off.
  const float height = std::max(field_height(), button_size("Send").y);
  Row row(height);
  row.item(field_height());
  if (app.generating) {
    text_field(
        kMessageField, window.state.input,
        TextFieldOptions{
            .hint = "Generating\u2026 press Stop to interrupt", .width = width, .enabled = false});
    row.item(button_size("Stop").y);
    if (accent_button("Stop")) app.stop_generation();
    row.end();
    // Returning here keeps Enter from sending anything while an answer is being generated.
    return;
  }
  const bool model = app.loaded_model.has_value();
  const TextFieldResponse field =
      text_field(kMessageField, window.state.input,
                 TextFieldOptions{.hint = model ? "Type a message and press Enter\u2026"
                                                : "Load a model to start chatting\u2026",
                                  .width = width,
                                  .enabled = model});
  // A click elsewhere also takes the focus away; only together with Enter does that count as a
  // submit.
  const bool enter = field.lost_focus && enter_pressed();
  row.item(button_size("Send").y);
  if (!model) ImGui::BeginDisabled();
  const bool clicked = accent_button("Send");
  if (!model) ImGui::EndDisabled();
  row.end();
  if (enter || clicked) {
    window.send_input();
    // Keep typing at once, whether or not the text went out.
    current_ui().focus_requests[ImGui::GetID(kMessageField)] = true;
    // The field has already been drawn in this frame, so another frame is needed for the focus
    // request to take effect.
    current_ui().request_repaint();
  }
}

}  // namespace quorl
