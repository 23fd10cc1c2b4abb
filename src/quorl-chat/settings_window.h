// The Settings window: the window itself and its body, the marketplace token with Show, Save and
// Forget.
#pragma once

namespace quorl {

class ChatApp;
class ChatWindow;

// The "⚙ Settings" window, centred on the application window, while the window state's `show_settings` is set.
void settings_window_container(ChatWindow& window);
void settings_window(ChatWindow& window);
void token_row(ChatWindow& window);
void token_buttons(ChatApp& app);

}  // namespace quorl
