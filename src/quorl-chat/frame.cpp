/*
 * Draws a filled and outlined box behind content whose size is known only once it has been laid
 * out. The body runs first, on the upper of two draw channels; its measured extent plus the inner
 * margins gives the rectangle, which is painted on the lower channel and handed to ImGui as one
 * item.
 */
#include "quorl-chat/frame.h"

#include <algorithm>

#include "quorl-chat/layout.h"

namespace quorl {

void paint_rect(ImDrawList* draw, const ImRect& rect, Color fill, Stroke stroke, float rounding) {
  if (fill.a > 0)
    draw->AddRectFilled(rect.Min, rect.Max, ImGui::GetColorU32(fill.vec4()), rounding);
  if (stroke.width > 0.0f && stroke.color.a > 0) {
    // A stroke straddles its path, so the path moves in by half the width to keep the outline
    // within `rect`: a width of 2 moves each side in by 1.
    const float inset = stroke.width * 0.5f;
    draw->AddRect(ImVec2(rect.Min.x + inset, rect.Min.y + inset),
                  ImVec2(rect.Max.x - inset, rect.Max.y - inset),
                  ImGui::GetColorU32(stroke.color.vec4()), rounding, 0, stroke.width);
  }
}

ImRect frame(const FrameLook& look, const std::function<void()>& body) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = window->DC.CursorPos;
  const float outer_right = layout_right();
  const float inner_left = origin.x + look.inner.left;
  // Margins wider than the room still leave the body one point of width.
  const float inner_right = std::max(inner_left + 1.0f, outer_right - look.inner.right);

  ImDrawListSplitter splitter;
  splitter.Split(window->DrawList, 2);
  splitter.SetCurrentChannel(window->DrawList, 1);

  ImGui::SetCursorScreenPos(ImVec2(inner_left, origin.y + look.inner.top));
  ImVec2 content_max;
  {
    ScopedRightEdge edge(inner_right);
    ImGui::BeginGroup();
    body();
    ImGui::EndGroup();
    content_max = ImGui::GetItemRectMax();
  }
  if (look.fill_width) content_max.x = inner_right;
  const ImRect rect(origin,
                    ImVec2(std::max(content_max.x, inner_left) + look.inner.right,
                           std::max(content_max.y, origin.y + look.inner.top) + look.inner.bottom));

  splitter.SetCurrentChannel(window->DrawList, 0);
  // Frames scrolled out of sight are laid out but not painted.
  if (window->ClipRect.Overlaps(rect)) {
    paint_rect(window->DrawList, rect, look.fill, look.stroke, look.rounding);
  }
  splitter.Merge(window->DrawList);

  // The body moved the cursor; going back to the origin makes ItemSize advance the parent by the
  // whole frame, margins included.
  ImGui::SetCursorScreenPos(origin);
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, 0);
  return rect;
}

}  // namespace quorl
