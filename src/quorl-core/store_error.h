// The one error type of the model store, with a display text per variant.
#pragma once

#include <string>

#include "quorl-json/json_error.h"
#include "quorl-platform/io_error.h"

namespace quorl {

enum class StoreErrorKind {
  ModelNotFound,     // "model not found: {}"
  InvalidModelName,  // "invalid model name: {}"
  InvalidDigest,     // "invalid digest: {}"
  DigestMismatch,    // "digest mismatch: expected {}, got {}"
  Io,                // "io error: {}"
  Serialization,     // "serialization error: {}"
};

struct StoreError {
  StoreErrorKind kind = StoreErrorKind::Io;
  // ModelNotFound, InvalidModelName, InvalidDigest: the carried text. DigestMismatch: the expected
  // digest. Serialization: the JSON error's text (message and position).
  std::string text;
  std::string got;  // DigestMismatch: the computed digest
  IoError io;       // Io: the I/O error

  static StoreError model_not_found(std::string text);
  static StoreError invalid_model_name(std::string input);
  static StoreError invalid_digest(std::string text);
  static StoreError digest_mismatch(std::string expected, std::string got);
  static StoreError from_io(IoError error);
  static StoreError serialization(std::string json_error_text);
  static StoreError from_json(const json::JsonError& error);

  bool operator==(const StoreError&) const = default;
};

std::string store_error_display(const StoreError& error);

}  // namespace quorl
