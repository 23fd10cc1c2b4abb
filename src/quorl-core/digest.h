// A SHA-256 digest held as 64 lower-case hexadecimal digits.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "quorl-core/store_error.h"

namespace quorl {

class Digest {
 public:
  // The digest of no bytes, so that a Digest always holds 64 valid digits.
  Digest();

  // The 64 lower-case hexadecimal digits, most significant byte first.
  const std::string& hex() const { return hex_; }

  bool operator==(const Digest&) const = default;

 private:
  friend std::expected<Digest, StoreError> digest_from_hex(std::string_view text);
  explicit Digest(std::string hex) : hex_(std::move(hex)) {}
  std::string hex_;
};

// Exactly 64 digits of 0-9, A-F, a-f, kept in lower case; otherwise InvalidDigest with the text.
std::expected<Digest, StoreError> digest_from_hex(std::string_view text);

// "sha256:" or "sha256-" followed by 64 digits. A wrong or missing prefix fails carrying the whole
// text, wrong digits carrying the text after the prefix. Nothing is trimmed.
std::expected<Digest, StoreError> parse_digest(std::string_view text);

// "sha256:" followed by the digits.
std::string digest_display(const Digest& digest);

// "sha256-" followed by the digits: the blob's file name in the store.
std::string digest_file_name(const Digest& digest);

}  // namespace quorl
