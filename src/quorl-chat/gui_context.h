// The worker thread's handle on the window: the one thing it may ask of the GUI is a repaint.
#pragma once

#include <memory>

namespace quorl {

// Implemented by the window shell. `request_repaint` must be safe to call from any thread and must
// wake the GUI's event loop so that it draws a frame soon.
class GuiContext {
 public:
  virtual ~GuiContext() = default;
  virtual void request_repaint() = 0;
};

// A shared handle; copies are clones of one context.
using GuiContextHandle = std::shared_ptr<GuiContext>;

}  // namespace quorl
