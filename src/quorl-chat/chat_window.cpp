/*
 * Runs the chat window over a ChatApp that it either owns or borrows. create starts the chat with
 * a callback that asks for a repaint; from then on each update takes the worker's events, lets the
 * panels draw and record into a FrameRequests, and carries those out last. The typed text lives in
 * the window's state and not in the chat, so send_input and carry_out clear it alongside their
 * calls into app_.
 */
#include "quorl-chat/chat_window.h"

#include <utility>

#include "quorl-chat/bottom_bar.h"
#include "quorl-chat/catalog_panel.h"
#include "quorl-chat/chat_view.h"
#include "quorl-chat/conversation_sidebar.h"
#include "quorl-ui/panels.h"
#include "quorl-chat/settings_window.h"
#include "quorl-chat/theme.h"
#include "quorl-chat/top_bar.h"
#include "quorl-platform/white_space.h"
#include "quorl-ui/ui_context.h"

namespace quorl {
namespace {

const Stroke kPanelStroke{1.0f, BORDER};

}  // namespace

std::unique_ptr<ChatWindow> ChatWindow::create(std::string token, CreationContext& context,
                                               WorkerSettings settings) {
  apply_theme(context.ui);
  // Captures the signal and not `context`, because the worker keeps calling this after create has
  // returned.
  WakeUp wake = [signal = context.ui.repaint_signal()] { signal->request(); };
  return std::make_unique<ChatWindow>(
      ChatApp::start(std::move(token), std::move(settings), std::move(wake)));
}

ChatWindow::ChatWindow(ChatApp& app) : app_(app) {
  // A token made of nothing but white space counts as not set.
  state.show_settings = trim_white_space(app_.token).empty();
}

// The delegated constructor binds app_ to the object first. Moving the pointer into owned_ leaves
// the object where it is, so the reference stays valid. `app` must not be null, as it is
// dereferenced.
ChatWindow::ChatWindow(std::unique_ptr<ChatApp> app) : ChatWindow(*app) {
  owned_ = std::move(app);
}

bool ChatWindow::send_input() {
  if (!app_.send(state.input)) return false;
  state.input.clear();
  return true;
}

void ChatWindow::carry_out(const FrameRequests& requests) {
  // A request that only removes a chat leaves the typed text alone.
  if (requests.new_chat || requests.select) state.input.clear();
  app_.carry_out(requests);
}

void ChatWindow::update(UiContext& ui) {
  apply_theme(ui);
  app_.take_events();

  FrameRequests requests;

  edge_panel(EdgePanel{.id = "top_panel",
                       .side = PanelSide::Top,
                       .min_size = 20.0f,
                       .box = PanelBox{PANEL, Stroke{}, Margin{16.0f, 16.0f, 10.0f, 12.0f}}},
             [&] { top_bar(*this); });
  settings_window_container(*this);
  edge_panel(EdgePanel{.id = "conversations_panel",
                       .side = PanelSide::Left,
                       .resizable = true,
                       .default_size = 238.0f,
                       .min_size = 190.0f,
                       .max_size = 380.0f,
                       .box = PanelBox{PANEL, kPanelStroke, Margin::same(14.0f)}},
             [&] { conversation_sidebar(app_.conversations, app_.current, requests); });
  edge_panel(EdgePanel{.id = "catalog_panel",
                       .side = PanelSide::Right,
                       .resizable = true,
                       .default_size = 198.0f,
                       .min_size = 160.0f,
                       .max_size = 320.0f,
                       .box = PanelBox{PANEL, kPanelStroke, Margin::same(14.0f)}},
             [&] { catalog_panel(*this, requests); });
  edge_panel(
      EdgePanel{.id = "input_panel",
                .side = PanelSide::Bottom,
                .min_size = 20.0f,
                .box = PanelBox{PANEL, kPanelStroke, Margin{16.0f, 16.0f, 10.0f, 10.0f}}},
      [&] { bottom_bar(*this); });
  central_panel("chat_area", PanelBox{BACKGROUND, Stroke{}, Margin{16.0f, 16.0f, 14.0f, 14.0f}},
                [&] { chat_view(app_); });

  // Goes through the window's own carry_out and not straight to app_, so that the message field is
  // cleared as well.
  carry_out(requests);
  if (app_.loading || app_.generating) ui.request_repaint();
}

}  // namespace quorl
