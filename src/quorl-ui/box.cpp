#include "quorl-ui/box.h"

#include <algorithm>
#include <cmath>

#include "quorl-ui/layout.h"

namespace quorl {

namespace {

float whole(float v) { return std::floor(v + 0.5f); }

}  // namespace

void paint_rect(ImDrawList* draw, const ImRect& rect, Color fill, Stroke stroke, float rounding) {
  // On whole pixels, so that fills and strokes have sharp edges.
  const ImVec2 min(whole(rect.Min.x), whole(rect.Min.y));
  const ImVec2 max(whole(rect.Max.x), whole(rect.Max.y));
  if (fill.a > 0) draw->AddRectFilled(min, max, ImGui::GetColorU32(fill.vec4()), rounding);
  if (stroke.width > 0.0f && stroke.color.a > 0) {
    // ImGui strokes the rectangle half a pixel inside the corners it is given; the stroke lies
    // inside the edge when its centre line is half its width inside.
    const float inset = stroke.width * 0.5f - 0.5f;
    draw->AddRect(ImVec2(min.x + inset, min.y + inset), ImVec2(max.x - inset, max.y - inset),
                  ImGui::GetColorU32(stroke.color.vec4()), rounding, 0, stroke.width);
  }
}

void paint_edge_line(ImDrawList* draw, const ImRect& rect, EdgeSide side, Stroke stroke) {
  if (stroke.width <= 0.0f || stroke.color.a == 0) return;
  const ImVec2 min(whole(rect.Min.x), whole(rect.Min.y));
  const ImVec2 max(whole(rect.Max.x), whole(rect.Max.y));
  // ImGui draws a line half a pixel right of and below the points it is given.
  const float near = stroke.width * 0.5f - 0.5f;
  const float far = -stroke.width * 0.5f - 0.5f;
  const ImU32 color = ImGui::GetColorU32(stroke.color.vec4());
  switch (side) {
    case EdgeSide::Top:
      draw->AddLine(ImVec2(min.x, min.y + near), ImVec2(max.x, min.y + near), color, stroke.width);
      break;
    case EdgeSide::Bottom:
      draw->AddLine(ImVec2(min.x, max.y + far), ImVec2(max.x, max.y + far), color, stroke.width);
      break;
    case EdgeSide::Left:
      draw->AddLine(ImVec2(min.x + near, min.y), ImVec2(min.x + near, max.y), color, stroke.width);
      break;
    case EdgeSide::Right:
      draw->AddLine(ImVec2(max.x + far, min.y), ImVec2(max.x + far, max.y), color, stroke.width);
      break;
  }
}

ImRect box(const BoxLook& look, const std::function<void()>& body) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  const ImVec2 origin = window->DC.CursorPos;
  const float outer_right = layout_right();
  const float inner_left = origin.x + look.inner.left;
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
  // Boxes scrolled out of sight are laid out but not painted.
  if (window->ClipRect.Overlaps(rect)) {
    paint_rect(window->DrawList, rect, look.fill, look.stroke, look.rounding);
  }
  splitter.Merge(window->DrawList);

  ImGui::SetCursorScreenPos(origin);
  ImGui::ItemSize(rect.GetSize());
  ImGui::ItemAdd(rect, 0);
  return rect;
}

}  // namespace quorl
