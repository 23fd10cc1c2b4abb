// ImGui frames without a window or renderer: the window's fonts are built into the atlas, input
// is synthetic and paced as a person's (a click holds the button down over several frames and
// a tenth of a second, then the pointer stays still), and after each input the frames come as the
// window shell draws them: until a frame draws what the one before drew. Widgets are found by
// sweeping the pointer until ImGui reports them hovered.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "quorl-ui/frame_pacer.h"
#include "quorl-chat/theme.h"
#include "quorl-ui/ui_context.h"
#include "quorl-ui/window_shell.h"

namespace quorl {

class HeadlessWindow {
 public:
  static constexpr int kSpaceKey = 32;
  static constexpr int kEnterKey = 257;
  static constexpr int kTabKey = 258;
  static constexpr int kEndKey = 269;
  static constexpr int kEscapeKey = 256;
  static constexpr int kLeftShiftKey = 340;
  // Frames after one input beyond which the window counts as redrawing for ever.
  static constexpr int kMostFramesPerInput = 60;
  static constexpr float kFrameSeconds = 1.0f / 60.0f;
  static constexpr float kHoldSeconds = 0.1f;

  HeadlessWindow() : ui_(std::make_shared<RepaintSignal>()) {
    ui_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(840.0f, 640.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.MouseDoubleClickTime = 0.0f;  // every click stands alone
    io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the OpenGL 3 renderer
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_Tab] = kTabKey;
    io.KeyMap[ImGuiKey_Space] = kSpaceKey;
    io.KeyMap[ImGuiKey_Escape] = kEscapeKey;
    io.KeyMap[ImGuiKey_Backspace] = 259;
    io.KeyMap[ImGuiKey_End] = kEndKey;
    apply_theme(ui_);
  }

  UiContext& ui() { return ui_; }

  // One frame, `seconds` after the one before.
  void frame(WindowApp& app, float seconds = kFrameSeconds) {
    ui_.make_current();
    ImGui::GetIO().DeltaTime = seconds;
    ImGui::NewFrame();
    ui_.begin_layout();
    app.update(ui_);
    ImGui::Render();
    pacer_.frame_drawn(draw_fingerprint(ImGui::GetDrawData()), toolkit_settling());
    ++frames_drawn_;
  }

  void frames(WindowApp& app, int count) {
    for (int i = 0; i < count; ++i) frame(app);
  }

  // The frames that the window shell draws after an input that arrived `seconds` after the last
  // frame, until nothing more changes (or kMostFramesPerInput, while the app keeps asking for
  // frames). Returns how many were drawn.
  int settle(WindowApp& app, float seconds = kFrameSeconds) {
    pacer_.input_arrived();
    return run_due_frames(app, seconds);
  }

  // Frames the shell draws with no input: for repaint requests and frames still due.
  int run_due_frames(WindowApp& app, float seconds = kFrameSeconds) {
    int count = 0;
    while (true) {
      if (ui_.repaint_signal()->take()) pacer_.repaint_requested();
      if (!pacer_.frame_due()) break;
      if (count == kMostFramesPerInput) break;  // busy: a load or a generation runs
      frame(app, count == 0 ? seconds : kFrameSeconds);
      ++count;
    }
    return count;
  }

  // Whether the window would sleep now until the next input.
  bool idle() {
    if (ui_.repaint_signal()->pending()) return false;
    return !pacer_.frame_due();
  }

  void move_to(WindowApp& app, ImVec2 at) {
    ImGui::GetIO().MousePos = at;
    settle(app);
  }
  void press_button(WindowApp& app, int button = 0) {
    ImGui::GetIO().MouseDown[button] = true;
    settle(app);
  }
  void release_button(WindowApp& app, int button = 0, float after = kHoldSeconds) {
    ImGui::GetIO().MouseDown[button] = false;
    settle(app, after);
  }

  // A person's click: the pointer moves there, the button goes down, stays down a tenth of a
  // second (the shell draws the frames that the press needs, then waits), then comes up.
  void click(WindowApp& app, ImVec2 at, int button = 0) {
    move_to(app, at);
    press_button(app, button);
    release_button(app, button);
  }

  // Presses the primary button at `from`, moves the pointer to `to` in steps, and releases.
  void drag(WindowApp& app, ImVec2 from, ImVec2 to, int steps = 6) {
    move_to(app, from);
    press_button(app);
    for (int i = 1; i <= steps; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(steps);
      ImGui::GetIO().MousePos = ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t);
      settle(app);
    }
    release_button(app);
  }

  void wheel(WindowApp& app, ImVec2 at, float notches) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    io.MouseWheel = notches;
    pacer_.input_arrived();
    frame(app);
    io.MouseWheel = 0.0f;
    run_due_frames(app);
  }

  void type(WindowApp& app, const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    settle(app);
  }

  void press(WindowApp& app, int key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    settle(app);
    io.KeysDown[key] = false;
    settle(app, 0.08f);
  }
  void press_enter(WindowApp& app) { press(app, kEnterKey); }
  void press_tab(WindowApp& app, bool shift = false) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeyShift = shift;
    io.KeysDown[kLeftShiftKey] = shift;
    press(app, kTabKey);
    io.KeyShift = false;
    io.KeysDown[kLeftShiftKey] = false;
  }

  int frames_drawn() const { return frames_drawn_; }

  // The ImGui window of that name (a panel, or the open pop-up when the name is empty).
  ImGuiWindow* window(const char* name) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (name == nullptr || *name == '\0') {
      return g.OpenPopupStack.empty() ? nullptr : g.OpenPopupStack.back().Window;
    }
    return ImGui::FindWindowByName(name);
  }

  static ImGuiID id_in(ImGuiWindow* window, const char* text) { return window->GetID(text); }

  // A point over the widget with this id inside `area`, found by moving the pointer over it.
  std::optional<ImVec2> locate(WindowApp& app, ImGuiID id, ImRect area) {
    ImGuiIO& io = ImGui::GetIO();
    for (float y = area.Min.y + 3.0f; y < area.Max.y; y += 7.0f) {
      for (float x = area.Min.x + 5.0f; x < area.Max.x; x += 12.0f) {
        io.MousePos = ImVec2(x, y);
        pacer_.input_arrived();
        frame(app);
        if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
      }
    }
    return std::nullopt;
  }

  ImGuiID active_id() const { return ImGui::GetCurrentContext()->ActiveId; }
  ImGuiID nav_id() const { return ImGui::GetCurrentContext()->NavId; }

 private:
  UiContext ui_;
  FramePacer pacer_;
  int frames_drawn_ = 0;
};

}  // namespace quorl
