/*
 * Turns an error's kind into a fixed prefix and appends the carried text unchanged.
 */
#include "quorl-registry/registry_error.h"

namespace quorl {

std::string registry_error_display(const RegistryError& error) {
  switch (error.kind) {
    case RegistryError::Kind::ModelNotFound:
      return "model not found: " + error.text;
    case RegistryError::Kind::LicenseForbidden:
      return "license forbids commercial use: " + error.text;
    case RegistryError::Kind::PortOverTimedOut:
      return "port-over timed out for " + error.text;
    case RegistryError::Kind::Marketplace:
      return "marketplace error: " + error.text;
    case RegistryError::Kind::Storage:
      return "storage error: " + error.text;
  }
  // Reached only by a kind outside the enumerators; leaving out a default label lets the compiler
  // warn when a new kind has no case.
  return "marketplace error: " + error.text;
}

}  // namespace quorl
