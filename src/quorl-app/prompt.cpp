/*
 * Lays the conversation out on one string, starting from the fixed system turn and closing each
 * later turn through append_turn.
 */
#include "quorl-app/prompt.h"

namespace quorl {

namespace {

constexpr std::string_view system_turn =
    "<|im_start|>system\nYou are a helpful assistant.<|im_end|>\n";

void append_turn(std::string& out, std::string_view role, std::string_view content) {
  out += "<|im_start|>";
  out += role;
  out += '\n';
  out += content;
  out += "<|im_end|>\n";
}

}  // namespace

std::string build_prompt(const std::vector<Message>& history, std::string_view user_text) {
  std::string out(system_turn);
  for (const Message& message : history) append_turn(out, message.role, message.content);
  append_turn(out, "user", user_text);
  // Left without an end marker, so that the model's output continues this turn as the answer.
  out += "<|im_start|>assistant\n";
  return out;
}

}  // namespace quorl
