// The window's style: visuals (colours, strokes, widget states), spacing and the text-style
// table. It lives in the UI context; `apply_theme` fills it and mirrors it into ImGui's style.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorl-ui/fonts.h"

namespace quorl {

// An sRGB colour with straight (unmultiplied) alpha.
struct Color {
  unsigned char r = 0, g = 0, b = 0, a = 255;

  static constexpr Color hex(unsigned rgb, unsigned char alpha = 255) {
    return Color{static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                 static_cast<unsigned char>(rgb), alpha};
  }
  constexpr Color with_alpha(unsigned char alpha) const { return Color{r, g, b, alpha}; }
  ImU32 u32() const { return IM_COL32(r, g, b, a); }
  ImVec4 vec4() const { return ImVec4(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f); }
  friend constexpr bool operator==(const Color&, const Color&) = default;
};

struct Stroke {
  float width = 0.0f;
  Color color;
  friend constexpr bool operator==(const Stroke&, const Stroke&) = default;
};

// How a widget draws in one interaction state.
struct WidgetVisuals {
  Color bg_fill;
  Color weak_bg_fill;
  Stroke bg_stroke;  // the frame's border
  Stroke fg_stroke;  // text and marks
  float rounding = 0.0f;
  float expansion = 0.0f;
};

struct Visuals {
  std::optional<Color> override_text_color;
  Color window_fill;
  Stroke window_stroke;
  float window_rounding = 0.0f;
  Color extreme_bg;
  Color selection_bg;
  Stroke selection_stroke;
  WidgetVisuals noninteractive, inactive, hovered, active;

  // The base dark look that the theme starts from.
  static Visuals dark();
  // Colours of text that names none of its own.
  Color text_color() const;
  Color strong_text_color() const;
  Color weak_text_color() const;
};

struct Spacing {
  ImVec2 window_margin{6.0f, 6.0f};
  ImVec2 item_spacing{8.0f, 3.0f};
  ImVec2 button_padding{4.0f, 1.0f};
  ImVec2 field_padding{8.0f, 6.0f};
};

enum class TextStyle { Heading, Body, Button, Monospace, Small };
// A text style: one of the five standard ones or a style named by its user.
using TextStyleName = std::variant<TextStyle, std::string>;

struct FontId {
  float size = 15.0f;
  FontFamily family = FontFamily::Proportional;
  friend constexpr bool operator==(const FontId&, const FontId&) = default;
};

struct Style {
  Visuals visuals = Visuals::dark();
  Spacing spacing;
  std::vector<std::pair<TextStyleName, FontId>> text_styles;

  // The font of a text style; Body's (or 15 proportional) when the table lacks it.
  FontId font_of(const TextStyleName& name) const;
};

}  // namespace quorl
