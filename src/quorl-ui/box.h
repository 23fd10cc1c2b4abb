// A box: a filled, stroked, rounded rectangle drawn around a child layout.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>

#include "quorl-ui/style.h"

namespace quorl {

struct Margin {
  float left = 0.0f, right = 0.0f, top = 0.0f, bottom = 0.0f;
  static constexpr Margin same(float m) { return Margin{m, m, m, m}; }
  static constexpr Margin symmetric(float x, float y) { return Margin{x, x, y, y}; }
  friend constexpr bool operator==(const Margin&, const Margin&) = default;
};

struct BoxLook {
  Color fill;
  Stroke stroke;
  float rounding = 0.0f;
  Margin inner;
  // Whether the box spans exactly the width available to it, whatever its content.
  bool fill_width = false;
};

// Draws `body` at the cursor inside the box's margins, then the box behind it; the box takes
// its content's size plus the margins. Returns the box's rectangle.
ImRect box(const BoxLook& look, const std::function<void()>& body);

// Draws a rectangle's fill and its stroke inside the rectangle's edge, both on whole pixels.
void paint_rect(ImDrawList* draw, const ImRect& rect, Color fill, Stroke stroke, float rounding);

enum class EdgeSide { Top, Bottom, Left, Right };
// Draws a straight stroke along one edge of `rect`, inside it, on whole pixels.
void paint_edge_line(ImDrawList* draw, const ImRect& rect, EdgeSide side, Stroke stroke);

}  // namespace quorl
