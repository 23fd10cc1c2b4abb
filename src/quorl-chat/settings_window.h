// The Settings window: the window itself and its body, the marketplace token with Show, Save and
// Forget.
#pragma once

namespace quorl {

class ChatApp;

// The "⚙ Settings" window, centred on the application window, while `show_settings` is set.
void settings_window_container(ChatApp& app);
void settings_window(ChatApp& app);
void token_row(ChatApp& app);
void token_buttons(ChatApp& app);

}  // namespace quorl
