#include "quorl-ui/ui_context.h"

#include <cassert>

#include "quorl-ui/fonts.h"

namespace quorl {

RepaintSignal::RepaintSignal(std::function<void()> wake) : wake_(std::move(wake)) {}

void RepaintSignal::request() {
  requested_.store(true, std::memory_order_release);
  std::lock_guard lock(wake_mutex_);
  if (wake_) wake_();
}

void RepaintSignal::stop_waking() {
  std::lock_guard lock(wake_mutex_);
  wake_ = nullptr;
}

bool RepaintSignal::take() { return requested_.exchange(false, std::memory_order_acq_rel); }

bool RepaintSignal::pending() const { return requested_.load(std::memory_order_acquire); }

UiContext::UiContext(std::shared_ptr<RepaintSignal> repaint, std::unique_ptr<ImFontAtlas> fonts)
    : fonts_(std::move(fonts)), repaint_(std::move(repaint)) {
  if (!repaint_) repaint_ = std::make_shared<RepaintSignal>();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  if (!fonts_) {
    // No context is current while the fonts are built (see build_window_fonts).
    ImGui::SetCurrentContext(nullptr);
    fonts_ = build_window_fonts();
  }
  imgui_ = ImGui::CreateContext(fonts_.get());
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.LogFilename = nullptr;
  io.ConfigInputTextCursorBlink = false;
  // Keyboard navigation: Space activates the focused item; Tab is ours (keyboard_focus.h).
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.UserData = this;
  if (previous != nullptr) ImGui::SetCurrentContext(previous);
}

UiContext::~UiContext() {
  ImGui::DestroyContext(imgui_);
  // A frame locks the atlas, and a context that does not own it leaves it locked.
  fonts_->Locked = false;
}

void UiContext::make_current() {
  ImGui::SetCurrentContext(imgui_);
  ImGui::GetIO().UserData = this;
}

void UiContext::begin_layout() {
  const ImGuiIO& io = ImGui::GetIO();
  available = ImRect(ImVec2(0.0f, 0.0f), io.DisplaySize);
  previous_focus_stops.swap(focus_stops);
  focus_stops.clear();
  move_focus_on_tab(*this);
}

UiContext& current_ui() {
  void* data = ImGui::GetIO().UserData;
  assert(data != nullptr && "no UiContext is current");
  return *static_cast<UiContext*>(data);
}

}  // namespace quorl
