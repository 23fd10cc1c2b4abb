// The top panel's body: the brand, the Settings button, the token state and the status row.
#pragma once

namespace quorl {

class ChatApp;

void top_bar(ChatApp& app);
void top_bar_brand(ChatApp& app);
void top_bar_settings_and_token_status(ChatApp& app, float right, float top, float height);
void status_area(const ChatApp& app);

}  // namespace quorl
