// The chat window: the application that the window shell drives. It holds what only the window
// needs (the texts being typed, which windows are shown) over the chat's state, and draws one
// frame of the six panels.
#pragma once

#include <memory>
#include <string>

#include "quorl-app/chat_app.h"
#include "quorl-ui/window_shell.h"

namespace quorl {

// The window's own state, written by its panels.
struct WindowState {
  std::string input;           // the message field
  std::string catalog_filter;  // the catalogue's filter field
  bool show_settings = false;  // the Settings window is open
  bool show_token = false;     // the token field shows its text
};

class ChatWindow final : public WindowApp {
 public:
  // The application creator's body: applies the theme and starts the chat, whose worker wakes
  // the window's event loop after every event.
  static std::unique_ptr<ChatWindow> create(std::string token, CreationContext& context,
                                            WorkerSettings settings);

  // A window over a chat that the caller keeps alive. Settings opens at once while no token is
  // set.
  explicit ChatWindow(ChatApp& app);
  ChatWindow(std::unique_ptr<ChatApp> app);

  // One frame: theme, events, the six panels, the requests, and a repaint while busy.
  void update(UiContext& ui) override;

  // The message field's send: the typed text goes out and the field is cleared, or the field
  // keeps it when nothing was sent. Returns whether a Generate was sent.
  bool send_input();
  // Carries out what the panels asked for; a new or another chat starts with an empty field.
  void carry_out(const FrameRequests& requests);

  ChatApp& app() { return app_; }
  const ChatApp& app() const { return app_; }

  WindowState state;

 private:
  std::unique_ptr<ChatApp> owned_;
  ChatApp& app_;
};

}  // namespace quorl
