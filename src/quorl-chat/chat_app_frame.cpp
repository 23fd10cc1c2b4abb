// One frame of the chat window: the theme, the worker's events, the six panels in their order and
// the requests that the panels recorded.
#include "quorl-chat/bottom_bar.h"
#include "quorl-chat/catalog_panel.h"
#include "quorl-chat/chat_app.h"
#include "quorl-chat/chat_view.h"
#include "quorl-chat/conversation_sidebar.h"
#include "quorl-chat/panels.h"
#include "quorl-chat/settings_window.h"
#include "quorl-chat/theme.h"
#include "quorl-chat/top_bar.h"
#include "quorl-chat/ui_context.h"

namespace quorl {
namespace {

// Border of both side panels and of the input panel; the top panel and the chat area pass a
// default Stroke{} instead.
const Stroke kPanelStroke{1.0f, BORDER};

}  // namespace

void ChatApp::update(UiContext& ui) {
  apply_theme(ui);
  // Taken before any panel is built, so what the worker reported shows in this frame and not one
  // later.
  take_events();

  // Made anew each frame, so a click recorded by a panel is carried out once and does not carry
  // over into the next frame.
  FrameRequests requests;

  edge_panel(EdgePanel{.id = "top_panel",
                       .side = PanelSide::Top,
                       .min_size = 20.0f,
                       .frame = PanelFrame{PANEL, Stroke{}, Margin{16.0f, 16.0f, 10.0f, 12.0f}}},
             [&] { top_bar(*this); });
  settings_window_container(*this);
  // The width starts at 238 and is limited to 190 to 380. The sidebar gets the list, the current
  // id and the requests instead of the whole application: it reads the first two and writes only
  // to the third.
  edge_panel(EdgePanel{.id = "conversations_panel",
                       .side = PanelSide::Left,
                       .resizable = true,
                       .default_size = 238.0f,
                       .min_size = 190.0f,
                       .max_size = 380.0f,
                       .frame = PanelFrame{PANEL, kPanelStroke, Margin::same(14.0f)}},
             [&] { conversation_sidebar(conversations, current, requests); });
  edge_panel(EdgePanel{.id = "catalog_panel",
                       .side = PanelSide::Right,
                       .resizable = true,
                       .default_size = 198.0f,
                       .min_size = 160.0f,
                       .max_size = 320.0f,
                       .frame = PanelFrame{PANEL, kPanelStroke, Margin::same(14.0f)}},
             [&] { catalog_panel(*this, requests); });
  edge_panel(
      EdgePanel{.id = "input_panel",
                .side = PanelSide::Bottom,
                .min_size = 20.0f,
                .frame = PanelFrame{PANEL, kPanelStroke, Margin{16.0f, 16.0f, 10.0f, 10.0f}}},
      [&] { bottom_bar(*this); });
  central_panel("chat_area", PanelFrame{BACKGROUND, Stroke{}, Margin{16.0f, 16.0f, 14.0f, 14.0f}},
                [&] { chat_view(*this); });

  // Waits until the last panel has drawn, so the sidebar's loop over the conversations is finished
  // before its requests take effect.
  carry_out(requests);
  // Read after the requests, so a state that they change already counts here.
  if (loading || generating) ui.request_repaint();
}

}  // namespace quorl
