// The top panel's body: the brand, the Settings button, the token state and the status row.
#pragma once

namespace quorl {

class ChatApp;
class ChatWindow;

void top_bar(ChatWindow& window);
void top_bar_brand(ChatWindow& window);
void top_bar_settings_and_token_status(ChatWindow& window, float right, float top,
                                       float height);
void status_area(const ChatApp& app);

}  // namespace quorl
