/*
 * Turns text into a Digest by checking length and digits and folding upper case to lower, so equal
 * digests have equal strings. parse_digest strips the prefix and leaves the rest to
 * digest_from_hex.
 */
#include "quorl-core/digest.h"

namespace quorl {

Digest::Digest() : hex_("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855") {}

std::expected<Digest, StoreError> digest_from_hex(std::string_view text) {
  if (text.size() != 64) return std::unexpected(StoreError::invalid_digest(std::string(text)));
  std::string hex(text);
  for (char& c : hex) {
    if (c >= 'A' && c <= 'F') {
      // For 'C' this is 67 - 65 + 97 = 99, which is 'c'.
      c = static_cast<char>(c - 'A' + 'a');
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return std::unexpected(StoreError::invalid_digest(std::string(text)));
    }
  }
  return Digest(std::move(hex));
}

std::expected<Digest, StoreError> parse_digest(std::string_view text) {
  if (text.size() >= 7 && (text.starts_with("sha256:") || text.starts_with("sha256-"))) {
    // Both prefixes are seven characters long, so one offset serves either form.
    return digest_from_hex(text.substr(7));
  }
  return std::unexpected(StoreError::invalid_digest(std::string(text)));
}

std::string digest_display(const Digest& digest) { return "sha256:" + digest.hex(); }

std::string digest_file_name(const Digest& digest) { return "sha256-" + digest.hex(); }

}  // namespace quorl
