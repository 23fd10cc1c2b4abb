#include "quorl-ui/scroll_area.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "quorl-ui/ui_context.h"

namespace quorl {
namespace {

// A scroll target beyond any content: ImGui clamps it to the exact end. (FLT_MAX itself means
// "no target" to ImGui.)
constexpr float kToTheEnd = 1.0e9f;
// Seconds within which wheel scrolling covers all but 1/e of its way.
constexpr float kScrollGlideSeconds = 0.06f;
// The longest frame time the glide takes at once, so that the first frame after an idle spell
// does not jump.
constexpr float kLongestGlideStep = 1.0f / 30.0f;

// The scroll that ImGui makes of a requested offset: whole points, within the area's range.
float applied_scroll(const ImGuiWindow* window, float offset) {
  return std::min(std::floor(std::max(offset, 0.0f)), window->ScrollMax.y);
}

// Whether the pointer is over the scroll bar or works it.
bool on_scroll_bar(ImGuiWindow* window) {
  if (!window->ScrollbarY) return false;
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.ActiveId == ImGui::GetWindowScrollbarID(window, ImGuiAxis_Y)) return true;
  return ImGui::GetWindowScrollbarRect(window, ImGuiAxis_Y).Contains(g.IO.MousePos);
}

// Whether `inner` is `outer` or lies inside it.
bool within(const ImGuiWindow* inner, const ImGuiWindow* outer) {
  for (; inner != nullptr; inner = inner->ParentWindow) {
    if (inner == outer) return true;
  }
  return false;
}

// The wheel, the drag and the glide, for this frame. The offset they give shows from the next
// frame on; a change asks for that frame.
void take_scroll_input(ImGuiWindow* window, ScrollMemory& memory, bool sticky) {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  const ImGuiIO& io = g.IO;
  const float max = window->ScrollMax.y;
  const bool hovered = ImGui::IsWindowHovered(ImGuiHoveredFlags_ChildWindows |
                                              ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);

  if (hovered && io.MouseWheel != 0.0f && max > 0.0f && !memory.dragging) {
    const float step =
        std::floor(std::min(5.0f * window->CalcFontSize(), window->InnerRect.GetHeight() * 0.67f));
    memory.target = std::clamp(memory.target - io.MouseWheel * step, 0.0f, max);
    if (io.MouseWheel > 0.0f) memory.stuck_to_end = false;
  }

  if (ImGui::IsMouseClicked(ImGuiMouseButton_Left) && hovered && !on_scroll_bar(window)) {
    memory.drag_armed = true;
    memory.drag_start_pointer = io.MousePos.y;
    memory.drag_start_offset = memory.offset;
  }
  if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) memory.drag_armed = memory.dragging = false;
  if (memory.drag_armed && !memory.dragging && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
    memory.dragging = true;
    // The press turns into a drag: the row or button under it is not clicked.
    if (g.ActiveId != 0 && within(g.ActiveIdWindow, window)) ImGui::ClearActiveID();
  }
  if (memory.dragging) {
    const float offset = std::clamp(
        memory.drag_start_offset - (io.MousePos.y - memory.drag_start_pointer), 0.0f, max);
    if (offset < memory.offset) memory.stuck_to_end = false;
    memory.offset = memory.target = offset;
  } else if (memory.offset != memory.target) {
    const float dt = std::min(io.DeltaTime, kLongestGlideStep);
    const float step = 1.0f - std::exp(-dt / kScrollGlideSeconds);
    memory.offset += (memory.target - memory.offset) * step;
    if (std::fabs(memory.target - memory.offset) < 0.5f) memory.offset = memory.target;
  }
  if (sticky && memory.offset >= max && memory.target >= max) memory.stuck_to_end = true;
}

}  // namespace

void scroll_area(const char* id, const ScrollAreaOptions& options,
                 const std::function<void()>& body) {
  UiContext& ui = current_ui();
  ScrollMemory& memory = ui.scroll_memory[ImGui::GetID(id)];
  const bool sticky = options.stick_to_bottom;
  if (!sticky) memory.stuck_to_end = false;

  // Keyboard focus moving to an item out of sight asks ImGui to scroll: let that happen.
  const bool scroll_requested = memory.window != nullptr && memory.window->ScrollTarget.y < FLT_MAX;
  const bool at_end = memory.stuck_to_end;
  if (!scroll_requested)
    ImGui::SetNextWindowScroll(ImVec2(-1.0f, at_end ? kToTheEnd : memory.offset));

  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
  ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 0.0f);
  const bool visible =
      ImGui::BeginChild(id, ImVec2(0.0f, 0.0f), false, ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  memory.window = window;

  // The scroll bar, focus moving or content that shrank put the view elsewhere: follow it.
  const float scroll = window->Scroll.y;
  const float expected = at_end ? window->ScrollMax.y : applied_scroll(window, memory.offset);
  if (scroll_requested || scroll != expected) {
    memory.offset = memory.target = scroll;
    if (scroll < window->ScrollMax.y) memory.stuck_to_end = false;
  } else if (at_end) {
    memory.offset = memory.target = window->ScrollMax.y;
  }
  // Content that became shorter also shortens the way left to glide.
  memory.offset = std::min(memory.offset, window->ScrollMax.y);
  memory.target = std::min(memory.target, window->ScrollMax.y);
  const float before = memory.offset;
  take_scroll_input(window, memory, sticky);
  if (memory.offset != before || memory.offset != memory.target) ui.request_repaint();

  if (visible) body();

  if (memory.stuck_to_end) {
    // Content that grew (or shrank) under a view at its end: the next frame lands on the new end.
    const float content = std::floor(window->DC.CursorMaxPos.y - window->DC.CursorStartPos.y);
    if (content != window->ContentSize.y) ui.request_repaint();
  }
  ImGui::EndChild();
}

}  // namespace quorl
