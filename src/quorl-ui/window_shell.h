// The window shell: one GLFW window with an OpenGL 3 context, Dear ImGui over it, and the event
// loop, which sleeps until input arrives or someone asks for a repaint.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "quorl-ui/ui_context.h"

namespace quorl {

struct WindowOptions {
  std::string title;
  float inner_width = 800.0f;
  float inner_height = 600.0f;
  float min_inner_width = 0.0f;
  float min_inner_height = 0.0f;
};

// What the shell hands the application creator, once the window and its GUI context exist.
struct CreationContext {
  UiContext& ui;
};

// The application that the shell drives: one `update` per frame, inside ImGui's frame.
class WindowApp {
 public:
  virtual ~WindowApp() = default;
  virtual void update(UiContext& ui) = 0;
};

using AppCreator = std::function<std::unique_ptr<WindowApp>(CreationContext&)>;

// Opens the window, calls `creator` once, and runs the event loop on the calling thread until the
// window closes. The application is destroyed before the window. Fails when no window or OpenGL
// context can be made; the error is a text for the user.
std::expected<void, std::string> run_window(const std::string& app_name,
                                            const WindowOptions& options, AppCreator creator);

}  // namespace quorl
