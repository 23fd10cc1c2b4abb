// The ChatML prompt that the worker hands to the engine for every generation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quorl-app/conversations.h"

namespace quorl {

// A fixed system turn, then every history turn as it stands (role and content unescaped), then
// the new user turn and the open assistant turn: "...<|im_start|>assistant\n".
std::string build_prompt(const std::vector<Message>& history, std::string_view user_text);

}  // namespace quorl
