// The chat view: one bubble per turn of the current conversation in a scroll area that sticks to
// the bottom, or a welcome text when there are no turns.
#pragma once

#include <string_view>
#include <vector>

#include "quorl-app/chat_app.h"
#include "quorl-ui/style.h"
#include "quorl-ui/wrapped_text.h"

namespace quorl {

void chat_view(const ChatApp& app);
void message_list(const std::vector<Message>& turns);
// Draws the inside of one bubble at the cursor: the caption, and the lines of `text` (wrapped into
// `lines`) that are in sight.
void message_bubble_body(std::string_view caption, Color caption_color, std::string_view text,
                         const WrappedText& lines);
void empty_chat_welcome();

// The caption of a turn and its colour: "You" only for the role "user" exactly.
std::string_view message_caption(std::string_view role);
Color message_caption_color(std::string_view role);

}  // namespace quorl
