// The input and result of one text generation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "quorl-core/options.h"

namespace quorl {

struct ChatMessage {
  std::string role;
  std::string content;

  bool operator==(const ChatMessage&) const = default;
};

struct GenerateRequest {
  Options options;  // seed, num_predict, temperature, top_k and top_p are read
  std::string prompt;
  // Formatted through the model's own chat template when it has one; `prompt` is used otherwise.
  std::vector<ChatMessage> messages;
};

struct GenerationStats {
  std::uint32_t prompt_tokens = 0;
  std::uint32_t generated_tokens = 0;

  bool operator==(const GenerationStats&) const = default;
};

}  // namespace quorl
