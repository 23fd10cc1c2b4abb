// The process-wide initialisation of llama.cpp, held through shares of one handle.
#pragma once

#include <expected>
#include <memory>

#include "quorl-backend-llamacpp/backend_error.h"

namespace quorl {

// Copies are shares of one initialisation; releasing the last share finalises the library, after
// which init_llama_backend succeeds again.
class LlamaCppBackend {
 private:
  struct Initialisation;
  explicit LlamaCppBackend(std::shared_ptr<Initialisation> init) : init_(std::move(init)) {}
  friend std::expected<LlamaCppBackend, BackendError> init_llama_backend();

  std::shared_ptr<Initialisation> init_;
};

// Initialises llama.cpp (with its own log output silenced); fails while a handle already exists.
std::expected<LlamaCppBackend, BackendError> init_llama_backend();

}  // namespace quorl
