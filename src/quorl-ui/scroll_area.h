// A vertical scroll area that takes all the room left in its layout (it never shrinks to its
// content) and can stick to the bottom as its content grows. It scrolls by the wheel (gliding to
// where the wheel points), by dragging the content with the primary button and by its scroll bar.
#pragma once

#include <functional>

namespace quorl {

struct ScrollAreaOptions {
  // Starts at the end and follows growing content while scrolled to the end; a scroll up by the
  // user stops that until the view is back at the end.
  bool stick_to_bottom = false;
};

void scroll_area(const char* id, const ScrollAreaOptions& options,
                 const std::function<void()>& body);

}  // namespace quorl
