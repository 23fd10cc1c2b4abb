// The bottom panel's body: the retry row after an answer, and the message field with Send or
// Stop.
#pragma once

namespace quorl {

class ChatApp;

void bottom_bar(ChatApp& app);
void retry_button(ChatApp& app);
void input_row(ChatApp& app);

}  // namespace quorl
