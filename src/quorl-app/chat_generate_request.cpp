/*
 * Fills a default request with the fixed sampling values of a chat reply and moves the prompt in;
 * an absent seed stays absent.
 */
#include "quorl-app/chat_generate_request.h"

#include <utility>

namespace quorl {

GenerateRequest chat_generate_request(std::string prompt, std::optional<std::uint32_t> seed) {
  GenerateRequest request;
  request.options.num_predict = 1024;
  request.options.temperature = 0.7f;
  request.options.top_p = 0.9f;
  request.options.seed = seed;
  request.prompt = std::move(prompt);
  return request;
}

}  // namespace quorl
