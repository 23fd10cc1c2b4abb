/*
 * Places ImGui's cursor so that widgets drawn afterwards line up. Row and RightToLeft take turns
 * with the caller: item sets the cursor, then the caller draws one widget of the announced size.
 * Row reads that widget's rectangle back from ImGui, while RightToLeft counts from the sizes it
 * was given.
 */
#include "quorl-ui/layout.h"

#include <algorithm>

namespace quorl {

void add_space(float amount) {
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  window->DC.CursorPos.y += amount;
  // The cursor stands one item spacing below the last item; taking that off keeps the spacing out
  // of the content's extent.
  window->DC.CursorMaxPos.y =
      std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y - ImGui::GetStyle().ItemSpacing.y);
}

float layout_right() {
  const ImGuiWindow* window = ImGui::GetCurrentWindow();
  return std::min(window->WorkRect.Max.x, window->ContentRegionRect.Max.x);
}

float available_width() {
  return std::max(0.0f, layout_right() - ImGui::GetCurrentWindow()->DC.CursorPos.x);
}

Row::Row(float height) : height_(height) {
  start_ = ImGui::GetCursorScreenPos();
  top_ = start_.y;
  right_ = start_.x + available_width();
}

float Row::next_x() const {
  if (!any_) return start_.x + extra_;
  return ImGui::GetItemRectMax().x + ImGui::GetStyle().ItemSpacing.x + extra_;
}

void Row::item(float height) {
  const float x = next_x();
  // A 20 high item in a 30 high row starts 5 below the row's top; a taller item than the row
  // starts at the top.
  ImGui::SetCursorScreenPos(ImVec2(x, top_ + std::max(0.0f, (height_ - height) * 0.5f)));
  extra_ = 0.0f;
  any_ = true;
}

void Row::space(float amount) { extra_ += amount; }

void Row::end() {
  const float width = any_ ? ImGui::GetItemRectMax().x - start_.x : 0.0f;
  // One Dummy over the whole row makes ImGui advance by height_, however tall the last item was.
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(std::max(width, 0.0f), height_));
}

RightToLeft::RightToLeft(float right, float top, float height)
    : right_(right), top_(top), height_(height) {}

void RightToLeft::item(ImVec2 size) {
  ImGui::SetCursorScreenPos(
      ImVec2(right_ - size.x, top_ + std::max(0.0f, (height_ - size.y) * 0.5f)));
  right_ -= size.x + ImGui::GetStyle().ItemSpacing.x;
}

ScopedRightEdge::ScopedRightEdge(float right) : window_(ImGui::GetCurrentWindow()) {
  work_right_ = window_->WorkRect.Max.x;
  content_right_ = window_->ContentRegionRect.Max.x;
  // Taking the minimum lets a nested scope narrow the edge but not widen it.
  window_->WorkRect.Max.x = std::min(work_right_, right);
  window_->ContentRegionRect.Max.x = std::min(content_right_, right);
}

ScopedRightEdge::~ScopedRightEdge() {
  window_->WorkRect.Max.x = work_right_;
  window_->ContentRegionRect.Max.x = content_right_;
}

}  // namespace quorl
