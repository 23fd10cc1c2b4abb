// Chat messages formatted into a prompt through a model's own chat template.
#pragma once

#include <llama.h>

#include <optional>
#include <string>
#include <vector>

#include "quorl-backend-llamacpp/generate_request.h"

namespace quorl {

// A chat message in the library's form; the texts it points to are its own copies.
class LlamaChatMessage {
 public:
  LlamaChatMessage(std::string role, std::string content)
      : role_(std::move(role)), content_(std::move(content)) {}
  llama_chat_message view() const { return {role_.c_str(), content_.c_str()}; }

 private:
  std::string role_;
  std::string content_;
};

// Nothing when the role or the content holds a NUL byte.
std::optional<LlamaChatMessage> to_llama_chat_message(const ChatMessage& message);

// The messages that convert, in order.
std::vector<LlamaChatMessage> collect_llama_chat_messages(const std::vector<ChatMessage>& messages);

// The request's prompt text: its messages through the model's chat template when the model has
// one that the library knows and every step succeeds, else `request.prompt`.
std::string prompt_text(const llama_model* model, const GenerateRequest& request);

}  // namespace quorl
