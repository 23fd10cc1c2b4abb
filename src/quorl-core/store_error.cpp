/*
 * Builds the store's errors and turns them into text. The factories fill only the members that
 * their kind uses and leave the others empty, and store_error_display picks the members to print
 * by the kind.
 */
#include "quorl-core/store_error.h"

namespace quorl {

StoreError StoreError::model_not_found(std::string text) {
  return StoreError{StoreErrorKind::ModelNotFound, std::move(text), {}, {}};
}

StoreError StoreError::invalid_model_name(std::string input) {
  return StoreError{StoreErrorKind::InvalidModelName, std::move(input), {}, {}};
}

StoreError StoreError::invalid_digest(std::string text) {
  return StoreError{StoreErrorKind::InvalidDigest, std::move(text), {}, {}};
}

// The order of the arguments matters: the expected digest lands in text and the computed one in
// got, where the display looks for them.
StoreError StoreError::digest_mismatch(std::string expected, std::string got) {
  return StoreError{StoreErrorKind::DigestMismatch, std::move(expected), std::move(got), {}};
}

StoreError StoreError::from_io(IoError error) {
  return StoreError{StoreErrorKind::Io, {}, {}, std::move(error)};
}

StoreError StoreError::serialization(std::string json_error_text) {
  return StoreError{StoreErrorKind::Serialization, std::move(json_error_text), {}, {}};
}

// Line and column survive only as words within the text, because the JSON error itself is not
// kept.
StoreError StoreError::from_json(const json::JsonError& error) {
  return serialization(json::json_error_display(error));
}

std::string store_error_display(const StoreError& error) {
  switch (error.kind) {
    case StoreErrorKind::ModelNotFound:
      return "model not found: " + error.text;
    case StoreErrorKind::InvalidModelName:
      return "invalid model name: " + error.text;
    case StoreErrorKind::InvalidDigest:
      return "invalid digest: " + error.text;
    case StoreErrorKind::DigestMismatch:
      return "digest mismatch: expected " + error.text + ", got " + error.got;
    case StoreErrorKind::Io:
      return "io error: " + io_error_display(error.io);
    case StoreErrorKind::Serialization:
      return "serialization error: " + error.text;
  }
  // Reached only when kind holds none of the enumerators; the switch has no default, which lets
  // compilers warn about an enumerator without a case.
  return "io error: " + io_error_display(error.io);
}

}  // namespace quorl
