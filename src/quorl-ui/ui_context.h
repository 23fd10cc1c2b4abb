// The GUI context that the window's code draws with: ImGui's context plus the window's style,
// the memory of panels and scroll areas between frames, and the repaint request.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "quorl-ui/keyboard_focus.h"
#include "quorl-ui/style.h"

namespace quorl {

// A repaint request that any thread may make. The window shell wakes its event loop with it.
class RepaintSignal final {
 public:
  explicit RepaintSignal(std::function<void()> wake = {});
  // Asks for another frame soon; safe from any thread.
  void request();
  // GUI thread: whether a repaint was requested since the last call, clearing the request.
  bool take();
  bool pending() const;
  // Stops waking the event loop (before the window system goes away); requests are still noted.
  void stop_waking();

 private:
  std::atomic<bool> requested_{false};
  std::mutex wake_mutex_;
  std::function<void()> wake_;
};

// What a scroll area remembers between frames.
struct ScrollMemory {
  ImGuiWindow* window = nullptr;  // the area's ImGui child window, once made
  bool stuck_to_end = true;
  float offset = 0.0f;  // where the view stands, in points from the top
  float target = 0.0f;  // where wheel scrolling heads; the view glides there
  // Dragging the content: armed by a press inside the area, dragging once the pointer moved.
  bool drag_armed = false;
  bool dragging = false;
  float drag_start_pointer = 0.0f;
  float drag_start_offset = 0.0f;
};

// What a widget keeps between frames beyond the memories that UiContext names: derive from this
// and ask UiContext::memory_of for it.
class WidgetMemory {
 public:
  virtual ~WidgetMemory() = default;
};

class UiContext {
 public:
  // Creates the ImGui context with the window's fonts: `fonts` as build_window_fonts made it, or
  // built here when there is none.
  explicit UiContext(std::shared_ptr<RepaintSignal> repaint,
                     std::unique_ptr<ImFontAtlas> fonts = nullptr);
  ~UiContext();
  UiContext(const UiContext&) = delete;
  UiContext& operator=(const UiContext&) = delete;

  ImGuiContext* imgui() const { return imgui_; }
  // Makes this context ImGui's current one and the one `current_ui` returns.
  void make_current();

  void request_repaint() { repaint_->request(); }
  const std::shared_ptr<RepaintSignal>& repaint_signal() const { return repaint_; }

  // Starts the layout of a frame: the whole display is free for panels, and Tab moves the
  // keyboard focus. Called after ImGui::NewFrame.
  void begin_layout();

  Style style;
  // The part of the display not yet taken by a panel in this frame.
  ImRect available;
  // Sizes of edge panels, by panel identity.
  std::unordered_map<ImGuiID, float> panel_sizes;
  std::unordered_map<ImGuiID, ScrollMemory> scroll_memory;
  // Text fields that asked for keyboard focus in the next frame.
  std::unordered_map<ImGuiID, bool> focus_requests;
  // The Tab order: the items that can take keyboard focus, as this frame and the last drew them.
  std::vector<FocusStop> focus_stops;
  std::vector<FocusStop> previous_focus_stops;

  // The memory of type T of the widget `id`, made empty on first use.
  template <typename T>
  T& memory_of(ImGuiID id) {
    std::unique_ptr<WidgetMemory>& slot = widget_memories_[id];
    if (auto* memory = dynamic_cast<T*>(slot.get())) return *memory;
    auto made = std::make_unique<T>();
    T& memory = *made;
    slot = std::move(made);
    return memory;
  }

 private:
  std::unordered_map<ImGuiID, std::unique_ptr<WidgetMemory>> widget_memories_;
  std::unique_ptr<ImFontAtlas> fonts_;  // outlives the ImGui context that draws with it
  ImGuiContext* imgui_ = nullptr;
  std::shared_ptr<RepaintSignal> repaint_;
};

// The UI context of ImGui's current context.
UiContext& current_ui();

}  // namespace quorl
