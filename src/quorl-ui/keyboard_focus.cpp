/*
 * Gathers the items that Tab can reach and moves keyboard focus among them. Drawing code reports
 * its items through focus_stop; UiContext::begin_layout then makes that list the previous frame's
 * and calls move_focus_on_tab, so a key press walks the last frame's items before the new frame
 * has drawn its own.
 */
#include "quorl-ui/keyboard_focus.h"

#include <algorithm>

#include "quorl-ui/ui_context.h"

namespace quorl {

void focus_stop(ImGuiID id, const ImRect& rect, ImGuiID text_field) {
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  // The flags are those of the disabled scope around the call, so call this before that scope is
  // closed.
  if (id == 0 || (g.CurrentItemFlags & ImGuiItemFlags_Disabled) != 0) return;
  current_ui().focus_stops.push_back(FocusStop{id, g.CurrentWindow, rect, text_field});
}

void move_focus_on_tab(UiContext& ui) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  if (!ImGui::IsKeyPressedMap(ImGuiKey_Tab, true) || io.KeyCtrl || io.KeyAlt) return;
  // ImGui's own tabbing stays within a window and knows only text fields: ours replaces it.
  if (g.NavMoveSubmitted && (g.NavMoveFlags & ImGuiNavMoveFlags_Tabbing)) {
    ImGui::NavMoveRequestCancel();
  }
  const std::vector<FocusStop>& stops = ui.previous_focus_stops;
  if (stops.empty()) return;

  const ImGuiID focused = g.ActiveId != 0 ? g.ActiveId : g.NavId;
  const auto at = std::find_if(stops.begin(), stops.end(),
                               [&](const FocusStop& stop) { return stop.id == focused; });
  const int count = static_cast<int>(stops.size());
  int next = 0;
  if (at == stops.end()) {
    next = io.KeyShift ? count - 1 : 0;
  } else {
    const int here = static_cast<int>(at - stops.begin());
    // Adding count - 1 steps back without going negative: of 4 stops, Shift+Tab at 0 gives (0 + 3)
    // % 4 = 3, and Tab at 3 gives 0.
    next = (here + (io.KeyShift ? count - 1 : 1)) % count;
  }
  const FocusStop& stop = stops[static_cast<std::size_t>(next)];

  // An item left active would be taken as the focused one at the next Tab.
  if (g.ActiveId != 0) ImGui::ClearActiveID();
  ImGui::FocusWindow(stop.window);
  ImGui::SetFocusID(stop.id, stop.window);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
  if (stop.window->ScrollMax.y > 0.0f) {
    ImGui::ScrollToRectEx(stop.window, stop.rect, ImGuiScrollFlags_KeepVisibleEdgeY);
  }
  if (stop.text_field != 0) ui.focus_requests[stop.text_field] = true;
}

bool activated_by_enter(ImGuiID id) {
  return id != 0 && ImGui::GetCurrentContext()->NavActivateInputId == id;
}

void focus_outline(const ImRect& rect, ImGuiID id) {
  ImGui::RenderNavHighlight(rect, id, ImGuiNavHighlightFlags_TypeDefault);
}

}  // namespace quorl
