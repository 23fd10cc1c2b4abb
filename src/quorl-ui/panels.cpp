/*
 * Divides the display among borderless ImGui windows. Each edge_panel call cuts a strip off
 * UiContext::available, runs its body there and stores the size to use in the next frame;
 * central_panel fills the rest, so it has to come after the edge panels. The order of the calls
 * decides which panel gets a corner. A size that changes while a panel is drawn takes effect a
 * frame later, which is why edge_panel asks for a repaint.
 */
#include "quorl-ui/panels.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "quorl-ui/layout.h"
#include "quorl-ui/ui_context.h"

namespace quorl {
namespace {

constexpr ImGuiWindowFlags kPanelFlags =
    ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse |
    ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavFocus;

constexpr float kResizeGrip = 4.0f;

// Hashes the name without ImGui's ID stack, so a panel has the same key whichever window is
// current when its size is looked up.
ImGuiID panel_id(const char* id) { return ImHashStr(id); }

// Opens the ImGui window of a panel over `rect` and draws its box. The content's layout runs
// inside the box's margins.
void begin_panel_window(const char* id, const ImRect& rect, const PanelBox& box) {
  ImGui::SetNextWindowPos(rect.Min);
  // ImGui reads a size of 0 as a request to fit that axis to the content, so a panel with no room
  // left still gets one point.
  ImGui::SetNextWindowSize(
      ImVec2(std::max(rect.GetWidth(), 1.0f), std::max(rect.GetHeight(), 1.0f)));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(box.inner.left, box.inner.top));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1.0f, 1.0f));
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
  // Begin reads the style values pushed above, so they must be in place before it; popping them
  // straight after keeps them from the widgets in the body.
  ImGui::Begin(id, nullptr, kPanelFlags);
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(4);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // ImGui clips a window's content inside half its padding; the box covers the whole panel.
  window->DrawList->PushClipRect(rect.Min, rect.Max, false);
  paint_rect(window->DrawList, rect, box.fill, box.stroke, 0.0f);
  window->DrawList->PopClipRect();
  // The margins of a panel may differ left and right, top and bottom.
  window->WorkRect.Max.x = window->ContentRegionRect.Max.x = rect.Max.x - box.inner.right;
  window->WorkRect.Max.y = window->ContentRegionRect.Max.y = rect.Max.y - box.inner.bottom;
}

}  // namespace

// Returns the size as edge_panel stored it. The height of a top or bottom panel is stored without
// regard to max_size, so it can exceed what edge_panel then draws.
float remembered_panel_size(const char* id, float fallback) {
  const UiContext& ui = current_ui();
  auto found = ui.panel_sizes.find(panel_id(id));
  return found == ui.panel_sizes.end() ? fallback : found->second;
}

void edge_panel(const EdgePanel& panel, const std::function<void()>& body) {
  UiContext& ui = current_ui();
  const ImGuiID key = panel_id(panel.id);
  ImRect& free = ui.available;
  const bool vertical = panel.side == PanelSide::Left || panel.side == PanelSide::Right;
  // A top or bottom panel has no known content height in its first frame: it starts at min_size
  // and grows in the next one.
  float size = remembered_panel_size(panel.id, vertical ? panel.default_size : panel.min_size);
  // The inner max keeps the range valid when max_size is below min_size, since std::clamp requires
  // ordered bounds; min_size then wins.
  size = std::clamp(size, panel.min_size, std::max(panel.min_size, panel.max_size));

  ImRect rect = free;
  switch (panel.side) {
    case PanelSide::Top:
      // When less room is left than the panel wants, it gets just that room and does not reach
      // past the free area.
      rect.Max.y = std::min(free.Max.y, free.Min.y + size);
      break;
    case PanelSide::Bottom:
      rect.Min.y = std::max(free.Min.y, free.Max.y - size);
      break;
    case PanelSide::Left:
      rect.Max.x = std::min(free.Max.x, free.Min.x + size);
      break;
    case PanelSide::Right:
      rect.Min.x = std::max(free.Min.x, free.Max.x - size);
      break;
  }

  begin_panel_window(panel.id, rect, panel.box);
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  body();
  const float content_bottom = window->DC.CursorMaxPos.y;

  // The edge that faces the central area carries the separator line and the resize grip.
  constexpr EdgeSide kFacing[] = {EdgeSide::Bottom, EdgeSide::Top, EdgeSide::Right, EdgeSide::Left};
  // kFacing is indexed by the declaration order of PanelSide, so the two must change together.
  const EdgeSide facing = kFacing[static_cast<int>(panel.side)];
  ImDrawList* draw = window->DrawList;
  draw->PushClipRect(rect.Min, rect.Max, false);
  if (panel.separator)
    paint_edge_line(draw, rect, facing, ui.style.visuals.noninteractive.bg_stroke);
  draw->PopClipRect();

  float new_size = size;
  if (vertical && panel.resizable) {
    // The grip lies along the inner edge, inside the panel.
    const float edge = panel.side == PanelSide::Left ? rect.Max.x : rect.Min.x;
    const ImRect grip(
        ImVec2(panel.side == PanelSide::Left ? edge - kResizeGrip : edge, rect.Min.y),
        ImVec2(panel.side == PanelSide::Left ? edge : edge + kResizeGrip, rect.Max.y));
    const ImGuiID grip_id = window->GetID("##resize");
    // Replaces the narrower clip of the content, which would otherwise cut off mouse hits in the
    // margin where the grip lies.
    ImGui::PushClipRect(rect.Min, rect.Max, false);
    ImGui::ItemAdd(grip, grip_id, nullptr, ImGuiItemFlags_NoNav);
    bool hovered = false;
    bool held = false;
    // FlattenChildren lets the grip react even where a child window, such as a scroll area, lies
    // over it.
    ImGui::ButtonBehavior(grip, grip_id, &hovered, &held, ImGuiButtonFlags_FlattenChildren);
    ImGui::PopClipRect();
    if (hovered || held) {
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
      draw->PushClipRect(rect.Min, rect.Max, false);
      paint_edge_line(draw, rect, facing, ui.style.visuals.hovered.bg_stroke);
      draw->PopClipRect();
    }
    if (held) {
      const float mouse_x = ImGui::GetIO().MousePos.x;
      // The width runs from the fixed outer edge to the pointer: for a right panel ending at x =
      // 1000, a pointer at 700 gives 300.
      new_size = panel.side == PanelSide::Left ? mouse_x - rect.Min.x : rect.Max.x - mouse_x;
      new_size = std::clamp(new_size, panel.min_size, std::max(panel.min_size, panel.max_size));
    }
  } else if (!vertical) {
    // Top and bottom panels take the height of their content.
    const float content = content_bottom - rect.Min.y + panel.box.inner.bottom;
    // The body's lowest point plus the bottom margin, rounded up so that the content is not cut:
    // 41.3 becomes 42.
    new_size = std::max(panel.min_size, std::ceil(content));
  }
  ImGui::End();

  auto stored = ui.panel_sizes.find(key);
  // The tolerance of a quarter point keeps tiny differences from being stored and from causing
  // repaints frame after frame.
  if (stored == ui.panel_sizes.end() || std::fabs(stored->second - new_size) > 0.25f) {
    ui.panel_sizes[key] = new_size;
    if (std::fabs(new_size - size) > 0.25f) ui.request_repaint();  // lay out again at the new size
  }

  // Gives away the strip as it was drawn, not new_size, so that the panels after it meet its edge
  // in this frame.
  switch (panel.side) {
    case PanelSide::Top:
      free.Min.y = rect.Max.y;
      break;
    case PanelSide::Bottom:
      free.Max.y = rect.Min.y;
      break;
    case PanelSide::Left:
      free.Min.x = rect.Max.x;
      break;
    case PanelSide::Right:
      free.Max.x = rect.Min.x;
      break;
  }
}

void central_panel(const char* id, const PanelBox& box, const std::function<void()>& body) {
  UiContext& ui = current_ui();
  const ImRect rect = ui.available;
  begin_panel_window(id, rect, box);
  body();
  ImGui::End();
}

}  // namespace quorl
