/*
 * Turns a request into the single string that gets tokenized. The messages are copied into
 * NUL-free C strings and run through the model's template. Whatever stops that, from an empty list
 * to a template the library rejects, falls back to the request's plain prompt instead of an error.
 */
#include "quorl-backend-llamacpp/chat_prompt.h"

#include <climits>

#include "quorl-platform/utf8.h"

namespace quorl {
namespace {

// The messages formatted with the template, or nothing when any step fails.
std::optional<std::string> apply_template(const char* tmpl,
                                          const std::vector<ChatMessage>& messages,
                                          const std::vector<LlamaChatMessage>& converted) {
  // These entries only point into the strings of `converted`, which must stay unchanged until the
  // last template call.
  std::vector<llama_chat_message> chat;
  chat.reserve(converted.size());
  for (const auto& message : converted) chat.push_back(message.view());

  std::size_t total = 0;
  for (const auto& message : messages) total += message.role.size() + message.content.size();
  // Keeps the doubled size within the int32 length the library takes: the largest total let
  // through, 1073741823, gives 2147483646.
  if (total > static_cast<std::size_t>(INT32_MAX) / 2) return std::nullopt;
  std::string buffer(2 * total, '\0');
  std::int32_t result =
      llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, buffer.data(),
                                static_cast<std::int32_t>(buffer.size()));
  if (result < 0) return std::nullopt;
  // The result is the full length needed, even when the buffer was too small. Short messages get
  // there easily: 10 bytes of text give a 20-byte buffer, which the markers alone can exceed, so a
  // second call fills one of the exact size.
  if (static_cast<std::size_t>(result) > buffer.size()) {
    buffer.assign(static_cast<std::size_t>(result), '\0');
    result = llama_chat_apply_template(tmpl, chat.data(), chat.size(), true, buffer.data(),
                                       static_cast<std::int32_t>(buffer.size()));
    if (result < 0 || static_cast<std::size_t>(result) > buffer.size()) return std::nullopt;
  }
  buffer.resize(static_cast<std::size_t>(result));
  if (!is_valid_utf8(buffer)) return std::nullopt;
  return buffer;
}

}  // namespace

std::optional<LlamaChatMessage> to_llama_chat_message(const ChatMessage& message) {
  // The library reads C strings, so a NUL byte would silently cut the text short.
  if (message.role.find('\0') != std::string::npos ||
      message.content.find('\0') != std::string::npos) {
    return std::nullopt;
  }
  return LlamaChatMessage(message.role, message.content);
}

std::vector<LlamaChatMessage> collect_llama_chat_messages(
    const std::vector<ChatMessage>& messages) {
  std::vector<LlamaChatMessage> converted;
  for (const auto& message : messages) {
    if (auto one = to_llama_chat_message(message)) converted.push_back(std::move(*one));
  }
  return converted;
}

std::string prompt_text(const llama_model* model, const GenerateRequest& request) {
  if (request.messages.empty()) return request.prompt;
  const char* tmpl = llama_model_chat_template(model, nullptr);
  if (!tmpl) return request.prompt;
  const auto converted = collect_llama_chat_messages(request.messages);
  if (converted.empty()) return request.prompt;
  auto formatted = apply_template(tmpl, request.messages, converted);
  return formatted ? std::move(*formatted) : request.prompt;
}

}  // namespace quorl
