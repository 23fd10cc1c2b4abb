/*
 * Draws the top of the chat window: a brand row with the settings button and token state at its
 * right end, and below it a line with the model and status. Each row's height is worked out before
 * anything is drawn, because Row takes it at construction. The functions keep no state of their
 * own; they read the ChatApp each frame, and a click on the settings button flips the flag that
 * the settings window follows.
 */
#include "quorl-chat/top_bar.h"

#include <algorithm>

#include "quorl-chat/chat_window.h"
#include "quorl-ui/layout.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/ui_context.h"
#include "quorl-ui/widgets.h"
#include "quorl-platform/white_space.h"

namespace quorl {
namespace {

constexpr const char* kSettingsCaption = "\u2699 Settings";

TextLook token_state_look(Color color) {
  TextLook look;
  look.size = 12.5f;
  look.color = color;
  look.wrap = false;
  return look;
}

}  // namespace

void top_bar(ChatWindow& window) {
  top_bar_brand(window);
  add_space(6.0f);
  status_area(window.app());
}

void top_bar_brand(ChatWindow& window) {
  TextLook brand{.size = 16.0f, .color = TEXT, .strong = true, .wrap = false};
  TextLook chat{.size = 13.0f, .color = TEXT_FAINT, .wrap = false};
  // The tallest of the square, the brand and the button. The "chat" label is left out, as its
  // 13-point text is smaller than the brand's 16.
  const float height =
      std::max({12.0f, label_size("QUORL", brand).y, button_size(kSettingsCaption).y});
  Row row(height);
  row.item(12.0f);
  const ImRect square = fixed_cell(ImVec2(12.0f, 12.0f));
  ImGui::GetWindowDrawList()->AddRectFilled(square.Min, square.Max,
                                            ImGui::GetColorU32(ACCENT.vec4()), 3.0f);
  row.space(2.0f);
  row.item(label_size("QUORL", brand).y);
  label("QUORL", brand);
  row.item(label_size("chat", chat).y);
  label("chat", chat);
  // The right-hand group starts from the row's right edge and shares its top and height, so it
  // must be drawn before `row.end()`.
  const float right = row.right();
  top_bar_settings_and_token_status(window, right, row.top(), height);
  row.end();
}

void top_bar_settings_and_token_status(ChatWindow& window, float right, float top,
                                       float height) {
  // Items are placed from the right edge inwards, so the code order is the reverse of what is
  // seen: mark, token text, button.
  RightToLeft run(right, top, height);
  run.item(button_size(kSettingsCaption));
  // A toggle, so a second click closes the settings again.
  if (button(kSettingsCaption)) window.state.show_settings = !window.state.show_settings;
  // A token of nothing but white space counts as none.
  if (!trim_white_space(window.app().token).empty()) {
    const TextLook look = token_state_look(ACCENT);
    run.item(label_size("token set", look));
    label("token set", look);
    run.item(ImVec2(13.0f, 13.0f));
    paint_check_mark(ACCENT);
  } else {
    const TextLook look = token_state_look(DANGER);
    run.item(label_size("no token", look));
    label("no token", look);
    run.item(ImVec2(10.0f, 10.0f));
    dot(ImVec2(10.0f, 10.0f), 4.5f, DANGER);
  }
}

void status_area(const ChatApp& app) {
  TextLook name{.size = 13.0f, .color = ACCENT, .strong = true, .wrap = false};
  TextLook separator{.color = TEXT_FAINT, .wrap = false};
  TextLook status{.size = 13.0f, .color = TEXT_MUTED, .wrap = false};
  const float spinner_size = 18.0f;
  // Measured on a sample with a tall letter and a descender, so the base height does not depend on
  // the current status text.
  float height = label_size("Ag", status).y;
  // These branches must match the ones that draw below, or an item could be taller than its row.
  // Loading comes first: while it is set, the spinner replaces the model's name even if a model is
  // loaded.
  if (app.loading) {
    height = std::max(height, spinner_size);
  } else if (app.loaded_model) {
    height = std::max(
        {height, label_size(*app.loaded_model, name).y, label_size("\u00b7", separator).y});
  }
  Row row(height);
  if (app.loading) {
    row.item(spinner_size);
    spinner(spinner_size);
  } else if (app.loaded_model) {
    row.item(10.0f);
    dot(ImVec2(10.0f, 10.0f), 4.5f, ACCENT);
    row.item(label_size(*app.loaded_model, name).y);
    label(*app.loaded_model, name);
    row.item(label_size("\u00b7", separator).y);
    label("\u00b7", separator);
  }
  // Drawn in all three cases; with neither loading nor a model, it is the row's only item.
  row.item(label_size(app.status, status).y);
  label(app.status, status);
  row.end();
}

}  // namespace quorl
