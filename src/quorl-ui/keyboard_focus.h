// Keyboard focus across the window's panels. ImGui's own navigation moves focus within one
// window and tabs only through text fields; here Tab and Shift+Tab step through every button,
// row, catalogue entry, check box and text field of the window, in the order they are drawn,
// and hand the focus to ImGui's navigation: Space then activates the focused item, as does Enter
// on buttons and rows, and a text field takes the typing.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace quorl {

class UiContext;

// What Tab can stop at: an item drawn in the last frame.
struct FocusStop {
  ImGuiID id = 0;
  ImGuiWindow* window = nullptr;
  ImRect rect;
  // For a text field: the key under which it takes focus requests (UiContext::focus_requests).
  ImGuiID text_field = 0;
};

// Makes the item just added with `id` over `rect` a stop of this frame's Tab order, unless it is
// disabled.
void focus_stop(ImGuiID id, const ImRect& rect, ImGuiID text_field = 0);

// At the start of a frame, after ImGui::NewFrame: when Tab was pressed, moves the focus to the
// next stop of the last frame's order (the previous one with Shift).
void move_focus_on_tab(UiContext& ui);

// Whether the keyboard activated the item `id` with Enter in this frame (Space goes through
// ImGui's button behaviour).
bool activated_by_enter(ImGuiID id);

// The toolkit's outline around an item that has keyboard focus.
void focus_outline(const ImRect& rect, ImGuiID id);

}  // namespace quorl
