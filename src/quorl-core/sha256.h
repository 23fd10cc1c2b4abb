// An incremental SHA-256 computation through OpenSSL's EVP interface.
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <string>

#include "quorl-core/store_error.h"

namespace quorl {

class Sha256 {
 public:
  static std::expected<Sha256, StoreError> start();

  std::expected<void, StoreError> update(const void* data, std::size_t size);
  // The 64 lower-case hexadecimal digits of the value; the computation is spent afterwards.
  std::expected<std::string, StoreError> finish_hex();

 private:
  struct ContextFree {
    void operator()(void* context) const;
  };
  explicit Sha256(void* context) : context_(context) {}
  std::unique_ptr<void, ContextFree> context_;
};

}  // namespace quorl
