/*
 * Runs a body inside a borderless, transparent ImGui child that fills the remaining room and can
 * stay pinned to its end. The pin is kept per child window in the UI context: it is updated from
 * the scroll position before the body runs and applied after it, when the cursor stands at the end
 * of the content.
 */
#include "quorl-chat/scroll_area.h"

#include <imgui.h>
#include <imgui_internal.h>

#include "quorl-chat/ui_context.h"

namespace quorl {

void scroll_area(const char* id, const ScrollAreaOptions& options,
                 const std::function<void()>& body) {
  UiContext& ui = current_ui();
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  const bool visible = ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_None);
  // Popped before the body, so the overrides reach the child window but not the widgets inside it.
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  ScrollMemory* memory = nullptr;
  if (options.stick_to_bottom) {
    memory = &ui.scroll_memory[window->ID];
    const float y = window->Scroll.y;
    const float max_y = window->ScrollMax.y;
    if (y < memory->last_scroll_y - 0.5f) memory->stuck_to_end = false;  // the user scrolled up
    // Tested second, so that content that shrinks and pulls the view up to its new end stays
    // pinned.
    if (y >= max_y - 1.0f) memory->stuck_to_end = true;
  }
  if (visible) body();
  if (memory != nullptr) {
    if (memory->stuck_to_end) {
      // ImGui applies this target on a later frame, so `Scroll.y` below is still the present
      // position.
      ImGui::SetScrollHereY(1.0f);
      // Layout that grows under a stuck view needs one more frame to land at the end.
      const float content = window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y;
      if (window->Scroll.y < window->ScrollMax.y - 0.5f || content > window->ContentSize.y + 0.5f) {
        ui.request_repaint();
      }
    }
    memory->last_scroll_y = window->Scroll.y;
  }
  // ImGui requires EndChild even when BeginChild returned false.
  ImGui::EndChild();
}

}  // namespace quorl
