// The error of the marketplace client and of the model pull.
#pragma once

#include <string>

namespace quorl {

struct RegistryError {
  enum class Kind {
    ModelNotFound,     // "model not found: {}" with the model's display name
    LicenseForbidden,  // "license forbids commercial use: {}" with the marketplace's message
    PortOverTimedOut,  // "port-over timed out for {}" with the model's display name
    Marketplace,       // "marketplace error: {}" with an HTTP, answer or digest error text
    Storage,           // "storage error: {}" with a store error or a failed background write
  };

  Kind kind = Kind::Marketplace;
  std::string text;

  static RegistryError model_not_found(std::string name) {
    return {Kind::ModelNotFound, std::move(name)};
  }
  static RegistryError license_forbidden(std::string message) {
    return {Kind::LicenseForbidden, std::move(message)};
  }
  static RegistryError port_over_timed_out(std::string name) {
    return {Kind::PortOverTimedOut, std::move(name)};
  }
  static RegistryError marketplace(std::string text) {
    return {Kind::Marketplace, std::move(text)};
  }
  static RegistryError storage(std::string text) { return {Kind::Storage, std::move(text)}; }

  bool operator==(const RegistryError&) const = default;
};

// The variant's template with the carried text in place; nothing added or escaped.
std::string registry_error_display(const RegistryError& error);

}  // namespace quorl
