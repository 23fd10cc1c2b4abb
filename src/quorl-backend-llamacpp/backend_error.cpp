/*
 * Prefixes the text by kind; Inference leaves the switch for the final return, so every path
 * returns a string.
 */
#include "quorl-backend-llamacpp/backend_error.h"

namespace quorl {

std::string backend_error_display(const BackendError& error) {
  switch (error.kind) {
    case BackendError::Kind::Load:
      return "failed to load model: " + error.text;
    case BackendError::Kind::Inference:
      break;
  }
  return "inference failed: " + error.text;
}

}  // namespace quorl
