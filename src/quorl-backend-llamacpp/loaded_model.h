// A loaded model as the rest of the program uses it.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "quorl-backend-llamacpp/backend_error.h"
#include "quorl-backend-llamacpp/embed_request.h"
#include "quorl-backend-llamacpp/generate_request.h"

namespace quorl {

// Receives each piece of generated text; returning true stops the generation.
using TokenCallback = std::function<bool(std::string)>;

class LoadedModel {
 public:
  virtual ~LoadedModel() = default;

  // Streams the reply to `on_token` piece by piece until the model ends its turn, the token budget
  // or the context is used up, or `on_token` returns true.
  virtual std::expected<GenerationStats, BackendError> generate(const GenerateRequest& request,
                                                                const TokenCallback& on_token) = 0;

  // One unit-length embedding vector per text, in order.
  virtual std::expected<std::vector<std::vector<float>>, BackendError> embed(
      const EmbedRequest& request) = 0;
};

}  // namespace quorl
