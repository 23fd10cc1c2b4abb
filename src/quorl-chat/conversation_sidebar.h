// The conversation sidebar: the "CHATS" header with "+ New" and one framed row per conversation.
// It only records requests; the application carries them out after the frame's panels.
#pragma once

#include <cstdint>
#include <vector>

#include "quorl-app/chat_app.h"

namespace quorl {

void conversation_sidebar(const std::vector<Conversation>& conversations, std::uint64_t current,
                          FrameRequests& requests);
void sidebar_header(FrameRequests& requests);
void sidebar_new_chat_button(FrameRequests& requests);
void conversation_rows(const std::vector<Conversation>& conversations, std::uint64_t current,
                       FrameRequests& requests);
void conversation_row_body(const Conversation& conversation);
void conversation_row_details(const Conversation& conversation);
void conversation_row_age_label(const Conversation& conversation);
void conversation_row_context_menu(const Conversation& conversation, FrameRequests& requests);

}  // namespace quorl
