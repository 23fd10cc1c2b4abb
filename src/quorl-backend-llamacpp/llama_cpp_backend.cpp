/*
 * Lets one llama.cpp initialisation exist at a time: a compare-and-swap on an atomic flag claims
 * it, and the shared handle's destructor, run when the last copy goes, gives the claim back and
 * finalises the library.
 */
#include "quorl-backend-llamacpp/llama_cpp_backend.h"

#include <llama.h>

#include <atomic>

namespace quorl {
namespace {

// True while the library is initialised through this engine.
std::atomic<bool> initialised{false};

void discard_log(ggml_log_level, const char*, void*) {}

}  // namespace

struct LlamaCppBackend::Initialisation {
  Initialisation() = default;
  Initialisation(const Initialisation&) = delete;
  Initialisation& operator=(const Initialisation&) = delete;
  ~Initialisation() {
    bool expected = true;
    initialised.compare_exchange_strong(expected, false);
    llama_backend_free();
  }
};

std::expected<LlamaCppBackend, BackendError> init_llama_backend() {
  bool expected = false;
  if (!initialised.compare_exchange_strong(expected, true)) {
    return std::unexpected(
        BackendError::load("llama.cpp backend init failed: BackendAlreadyInitialized"));
  }
  // Set before the init call, so that what the library logs while starting is dropped too.
  llama_log_set(discard_log, nullptr);
  llama_backend_init();
  return LlamaCppBackend(std::make_shared<LlamaCppBackend::Initialisation>());
}

}  // namespace quorl
