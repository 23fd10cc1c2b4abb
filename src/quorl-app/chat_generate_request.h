// The generation request that the worker builds for every reply.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "quorl-backend-llamacpp/generate_request.h"

namespace quorl {

// At most 1024 new tokens, temperature 0.7 and top-p 0.9 (as single-precision values) and the
// seed when one is given, nothing else set; the prompt text is used as given and no chat messages
// are passed.
GenerateRequest chat_generate_request(std::string prompt,
                                      std::optional<std::uint32_t> seed = std::nullopt);

}  // namespace quorl
