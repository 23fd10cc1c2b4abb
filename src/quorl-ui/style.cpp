/*
 * Supplies the base dark look and answers which colour or font a piece of text gets. Strong and
 * weak text colours are derived from text_color, so an override colour carries through to both.
 * Style::font_of searches the text-style table and falls back step by step.
 */
#include "quorl-ui/style.h"

namespace quorl {
namespace {

constexpr Color gray(unsigned char v) { return Color{v, v, v, 255}; }

}  // namespace

Visuals Visuals::dark() {
  Visuals v;
  v.window_fill = gray(27);
  v.window_stroke = {1.0f, gray(60)};
  v.window_rounding = 6.0f;
  v.extreme_bg = gray(10);
  v.selection_bg = Color::hex(0x005AA0);
  v.selection_stroke = {1.0f, Color::hex(0xC0DEFF)};
  // The values follow the field order of WidgetVisuals: two fills, border stroke, text stroke,
  // rounding, expansion.
  v.noninteractive = {gray(27), gray(27), {1.0f, gray(60)}, {1.0f, gray(140)}, 2.0f, 0.0f};
  v.inactive = {gray(60), gray(60), {0.0f, gray(0)}, {1.0f, gray(180)}, 2.0f, 0.0f};
  v.hovered = {gray(70), gray(70), {1.0f, gray(150)}, {1.5f, gray(240)}, 3.0f, 1.0f};
  v.active = {gray(55), gray(55), {1.0f, gray(255)}, {2.0f, gray(255)}, 2.0f, 1.0f};
  return v;
}

Color Visuals::text_color() const {
  return override_text_color.value_or(noninteractive.fg_stroke.color);
}

Color Visuals::strong_text_color() const {
  // Strong text stands out from the body text: the brightest text colour of the look.
  Color base = text_color();
  // Goes half of the way to 255 and cannot overflow: 140 becomes 140 + 57 = 197.
  auto lift = [](unsigned char c) { return static_cast<unsigned char>(c + (255 - c) / 2); };
  return Color{lift(base.r), lift(base.g), lift(base.b), base.a};
}

Color Visuals::weak_text_color() const {
  // Weak text is the body text blended halfway into the window fill.
  Color base = text_color();
  // Text at 140 over a fill of 27 gives 167 / 2 = 83, rounded down.
  auto mix = [](unsigned char a, unsigned char b) {
    return static_cast<unsigned char>((static_cast<int>(a) + static_cast<int>(b)) / 2);
  };
  return Color{mix(base.r, window_fill.r), mix(base.g, window_fill.g), mix(base.b, window_fill.b),
               base.a};
}

FontId Style::font_of(const TextStyleName& name) const {
  // The first match wins when a name is listed twice.
  for (const auto& [entry, font] : text_styles) {
    if (entry == name) return font;
  }
  for (const auto& [entry, font] : text_styles) {
    if (entry == TextStyleName{TextStyle::Body}) return font;
  }
  return FontId{};
}

}  // namespace quorl
