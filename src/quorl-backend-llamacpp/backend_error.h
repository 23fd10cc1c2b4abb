// The inference engine's error: a kind and the text it carries.
#pragma once

#include <string>

namespace quorl {

struct BackendError {
  enum class Kind { Load, Inference };

  Kind kind = Kind::Load;
  std::string text;

  static BackendError load(std::string text) { return {Kind::Load, std::move(text)}; }
  static BackendError inference(std::string text) { return {Kind::Inference, std::move(text)}; }

  bool operator==(const BackendError&) const = default;
};

// "failed to load model: {}" or "inference failed: {}" around the carried text.
std::string backend_error_display(const BackendError& error);

}  // namespace quorl
