// The window's widgets over ImGui: rich-text labels, buttons drawn with the style's widget
// states, text fields, selectable labels, the spinner and fixed cells that react to nothing.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <string_view>

#include "quorl-ui/style.h"

namespace quorl {

// How a text is drawn. A size of 0 takes the widget's default text style.
struct TextLook {
  float size = 0.0f;
  std::optional<Color> color = std::nullopt;
  bool strong = false;
  bool weak = false;
  FontFamily family = FontFamily::Proportional;
  // Whether the text wraps at the right edge of the layout.
  bool wrap = true;
};

// The font and colour a look resolves to under the current style; `fallback` is the text style
// used when the look names no size.
ImFont* look_font(const TextLook& look, TextStyle fallback = TextStyle::Body);
Color look_color(const TextLook& look);

// Size of a text drawn with `look`, unwrapped.
ImVec2 label_size(std::string_view text, const TextLook& look);
void label(std::string_view text, const TextLook& look = {});
// A label whose every (wrapped) line is centred in the layout's width.
void centered_label(std::string_view text, const TextLook& look = {});

struct ButtonLook {
  TextLook caption = {};
  std::optional<Color> fill = std::nullopt;  // replaces the state's fill in every state
};
ImVec2 button_size(std::string_view caption, const ButtonLook& look = {});
// A button under the caller's id; returns whether it was clicked. Disabled through ImGui's
// BeginDisabled.
bool button(std::string_view caption, const ButtonLook& look = {});

struct TextFieldOptions {
  const char* hint = "";
  float width = 200.0f;
  bool password = false;
  bool enabled = true;
  bool request_focus = false;
};
struct TextFieldResponse {
  bool changed = false;
  bool lost_focus = false;  // the field stopped being edited in this frame
  bool has_focus = false;
};
// A single-line text field bound to `text`.
TextFieldResponse text_field(const char* id, std::string& text, const TextFieldOptions& options);
// Whether Enter was pressed in this frame.
bool enter_pressed();

bool checkbox(const char* caption, bool& value);

// A label that can be selected; returns whether it was clicked.
bool selectable(std::string_view text, bool selected, const TextLook& look, float width);

// The spinning arc shown while something loads; keeps frames coming while shown.
void spinner(float size = 18.0f);

// A cell of the given size that reacts to nothing; returns its rectangle.
ImRect fixed_cell(ImVec2 size);
// A cell holding a filled circle at its centre.
void dot(ImVec2 cell, float radius, Color color);

}  // namespace quorl
