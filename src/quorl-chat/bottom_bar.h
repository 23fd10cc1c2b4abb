// The bottom panel's body: the retry row after an answer, and the message field with Send or
// Stop.
#pragma once

namespace quorl {

class ChatApp;
class ChatWindow;

void bottom_bar(ChatWindow& window);
void retry_button(ChatApp& app);
void input_row(ChatWindow& window);

}  // namespace quorl
