/*
 * Shows the settings window while `show_settings` is set and lets the user edit, save or forget
 * the marketplace token. The container handles placement, size and closing, and calls the body
 * only when ImGui reports the window visible. The body works directly on the ChatApp's token and
 * message, while the flags for showing the window and the token live in the window state.
 */
#include "quorl-chat/settings_window.h"

#include <imgui.h>

#include <cfloat>
#include <string>

#include "quorl-chat/chat_window.h"
#include "quorl-ui/layout.h"
#include "quorl-chat/theme.h"
#include "quorl-app/token.h"
#include "quorl-ui/ui_context.h"
#include "quorl-ui/widgets.h"
#include "quorl/settings.h"

namespace quorl {
namespace {

constexpr float kMinContentWidth = 360.0f;

// The login page as the help text names it: host and path, without the scheme.
std::string login_page_without_scheme() {
  std::string page = settings::login_page;
  const auto scheme = page.find("://");
  if (scheme != std::string::npos) page.erase(0, scheme + 3);
  return page;
}

}  // namespace

void settings_window_container(ChatWindow& window) {
  // Begin clears this copy when the close box is clicked, and the copy is written back at the end.
  // A change the body made to `show_settings` itself would be overwritten there.
  bool open = window.state.show_settings;
  if (open) {
    const UiContext& ui = current_ui();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The pivot of 0.5 puts the window's middle, not its corner, on the centre; setting it on each
    // frame keeps it there when the application window is resized.
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const float margin = ui.style.spacing.window_margin.x;
    // The limit applies to the outer width, so both side margins are added: with margins of 16 it
    // is 360 + 32 = 392.
    ImGui::SetNextWindowSizeConstraints(ImVec2(kMinContentWidth + margin * 2.0f, 0.0f),
                                        ImVec2(FLT_MAX, FLT_MAX));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ui.style.spacing.window_margin);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(8.0f, 6.0f));
    const bool visible = ImGui::Begin(
        "\u2699 Settings", &open,
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
            ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_AlwaysAutoResize);
    ImGui::PopStyleVar(2);
    if (visible) settings_window(window);
    // End must match Begin even when the body was skipped.
    ImGui::End();
  }
  window.state.show_settings = open;
}

void settings_window(ChatWindow& window) {
  ChatApp& app = window.app();
  label("Marketplace token", TextLook{.strong = true});
  add_space(4.0f);
  token_row(window);
  add_space(6.0f);
  token_buttons(app);
  // Read after the buttons, so a message set by a click can show in the same frame.
  if (!app.token_msg.empty()) {
    add_space(2.0f);
    label(app.token_msg, TextLook{.weak = true});
  }
  add_space(8.0f);
  // The data folder is fixed for the program's run: the text is made once.
  static const std::string help =
      "Get a token at " + login_page_without_scheme() + ". Save persists it to " +
      saved_token_file_help_name() +
      "; it's also saved automatically once a model loads successfully.";
  // A fixed right edge for the help text, so that its wrapping does not depend on the width of a
  // window that sizes itself to its content.
  ScopedRightEdge edge(ImGui::GetCursorScreenPos().x + kMinContentWidth);
  label(help, TextLook{.weak = true});
}

void token_row(ChatWindow& window) {
  const float field_height = ImGui::GetFontSize() + current_ui().style.spacing.field_padding.y * 2;
  Row row(field_height);
  row.item(field_height);
  // The field is drawn before the checkbox, so a change of "Show" takes effect on the next frame.
  text_field(
      "token", window.app().token,
      TextFieldOptions{.hint = "paste your token", .width = 280.0f, .password = !window.state.show_token});
  row.item(ImGui::GetFontSize() + 6.0f);
  checkbox("Show", window.state.show_token);
  row.end();
}

void token_buttons(ChatApp& app) {
  const float height = button_size("Save").y;
  Row row(height);
  row.item(height);
  if (accent_button("Save")) app.save_token_now();
  row.item(height);
  if (button("Forget")) app.forget_token();
  row.end();
}

}  // namespace quorl
