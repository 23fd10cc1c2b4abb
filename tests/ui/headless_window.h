// ImGui frames without a window or renderer: the window's fonts are built into the atlas, input
// is synthetic, and widgets are found by sweeping the pointer until ImGui reports them hovered.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <optional>
#include <string_view>

#include "quorl-chat/theme.h"
#include "quorl-chat/ui_context.h"
#include "quorl-chat/window_shell.h"

namespace quorl {

class HeadlessWindow {
 public:
  static constexpr int kEnterKey = 257;
  static constexpr int kEndKey = 269;

  HeadlessWindow() : ui_(std::make_shared<RepaintSignal>()) {
    ui_.make_current();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(840.0f, 640.0f);
    io.DeltaTime = 1.0f / 60.0f;
    io.MouseDoubleClickTime = 0.0f;  // every click stands alone
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
    io.KeyMap[ImGuiKey_Enter] = kEnterKey;
    io.KeyMap[ImGuiKey_Backspace] = 259;
    io.KeyMap[ImGuiKey_End] = kEndKey;
    apply_theme(ui_);
  }

  UiContext& ui() { return ui_; }

  void frame(WindowApp& app) {
    ui_.make_current();
    ImGui::NewFrame();
    ui_.begin_layout();
    app.update(ui_);
    ImGui::Render();
  }

  void frames(WindowApp& app, int count) {
    for (int i = 0; i < count; ++i) frame(app);
  }

  void click(WindowApp& app, ImVec2 at, int button = 0) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = at;
    frame(app);
    io.MouseDown[button] = true;
    frame(app);
    io.MouseDown[button] = false;
    frames(app, 2);
  }

  void type(WindowApp& app, const char* text) {
    ImGui::GetIO().AddInputCharactersUTF8(text);
    frame(app);
  }

  void press(WindowApp& app, int key) {
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[key] = true;
    frame(app);
    io.KeysDown[key] = false;
    frame(app);
  }
  void press_enter(WindowApp& app) { press(app, kEnterKey); }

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
        frame(app);
        if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
      }
    }
    return std::nullopt;
  }

  ImGuiID active_id() const { return ImGui::GetCurrentContext()->ActiveId; }

 private:
  UiContext ui_;
};

}  // namespace quorl
