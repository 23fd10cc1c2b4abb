// Layout over ImGui's cursor: vertical gaps, rows whose items are centred vertically,
// right-to-left runs and a narrowed right edge for nested layouts.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

namespace quorl {

// Vertical space of `amount` on top of the item spacing that follows.
void add_space(float amount);

// The layout's right edge (screen x) and the width left between the cursor and it.
float layout_right();
float available_width();

// Lays out its items left to right from the cursor, each centred in a row of `height`.
class Row {
 public:
  explicit Row(float height);
  // Places the cursor for the next item of the given height.
  void item(float height);
  // Horizontal space before the next item (on top of the item spacing).
  void space(float amount);
  // The x where the next item would start and the row's right edge.
  float next_x() const;
  float right() const { return right_; }
  float top() const { return top_; }
  float height() const { return height_; }
  // Ends the row: the cursor moves below it.
  void end();

 private:
  ImVec2 start_;
  float top_ = 0.0f;
  float height_ = 0.0f;
  float right_ = 0.0f;
  float extra_ = 0.0f;
  bool any_ = false;
};

// Places items from `right` leftwards, each centred vertically in the band [top, top + height].
class RightToLeft {
 public:
  RightToLeft(float right, float top, float height);
  // Places the cursor for the next item of the given size.
  void item(ImVec2 size);
  float left_edge() const { return right_; }

 private:
  float right_;
  float top_;
  float height_;
};

// Narrows the layout's right edge (wrapping, available width) while alive.
class ScopedRightEdge {
 public:
  explicit ScopedRightEdge(float right);
  ~ScopedRightEdge();
  ScopedRightEdge(const ScopedRightEdge&) = delete;
  ScopedRightEdge& operator=(const ScopedRightEdge&) = delete;

 private:
  ImGuiWindow* window_;
  float work_right_;
  float content_right_;
};

}  // namespace quorl
