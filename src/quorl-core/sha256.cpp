/*
 * Computes a SHA-256 value over data that arrives in pieces. start makes and initialises the
 * OpenSSL context, update feeds it bytes, and finish_hex ends the computation and writes the value
 * as text. A failing OpenSSL call is reported as one and the same Io error.
 */
#include "quorl-core/sha256.h"

#include <openssl/evp.h>

namespace quorl {
namespace {

StoreError hash_failure() {
  return StoreError::from_io(io_error_custom(IoErrorKind::Other, "SHA-256 computation failed"));
}

EVP_MD_CTX* as_context(void* context) { return static_cast<EVP_MD_CTX*>(context); }

}  // namespace

void Sha256::ContextFree::operator()(void* context) const { EVP_MD_CTX_free(as_context(context)); }

std::expected<Sha256, StoreError> Sha256::start() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (context == nullptr) return std::unexpected(hash_failure());
  // The object takes ownership before the initialisation, so the context is freed even when that
  // fails.
  Sha256 hash(context);
  if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1)
    return std::unexpected(hash_failure());
  return hash;
}

std::expected<void, StoreError> Sha256::update(const void* data, std::size_t size) {
  // A size of 0 skips the call, so data may be null then.
  if (size > 0 && EVP_DigestUpdate(as_context(context_.get()), data, size) != 1) {
    return std::unexpected(hash_failure());
  }
  return {};
}

std::expected<std::string, StoreError> Sha256::finish_hex() {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(as_context(context_.get()), value, &length) != 1 || length != 32) {
    return std::unexpected(hash_failure());
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    // The high half comes first: 0xA3 gives "a3".
    hex += kDigits[value[i] >> 4];
    hex += kDigits[value[i] & 0x0F];
  }
  return hex;
}

}  // namespace quorl
