// Panels: the top, bottom, left and right edge panels and the central area. Each edge panel takes
// its side of the room that is still free in the frame; the central area takes what is left.
#pragma once

#include <functional>

#include "quorl-ui/box.h"
#include "quorl-ui/style.h"

namespace quorl {

enum class PanelSide { Top, Bottom, Left, Right };

struct PanelBox {
  Color fill;
  Stroke stroke;
  Margin inner;
};

struct EdgePanel {
  const char* id = "";  // fixed identity under which the panel's size is remembered
  PanelSide side = PanelSide::Top;
  bool resizable = false;
  bool separator = true;  // a line on the edge that faces the central area
  // Side panels: width; top and bottom panels take their content's height, at least min_size.
  float default_size = 0.0f;
  float min_size = 20.0f;
  float max_size = 100000.0f;
  PanelBox box;
};

void edge_panel(const EdgePanel& panel, const std::function<void()>& body);
void central_panel(const char* id, const PanelBox& box, const std::function<void()>& body);

// The remembered width of a side panel (or height of a top or bottom panel), if any.
float remembered_panel_size(const char* id, float fallback);

}  // namespace quorl
