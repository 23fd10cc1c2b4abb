// The blob store's test fixture: a store in a scratch folder, and bytes to write into it.
#pragma once

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quorl-core/blob_store.h"
#include "quorl-core/store_error.h"
#include "support/scratch_dir.h"

namespace quorl::test {

inline std::string sha256_hex(std::string_view bytes) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), value, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex += kDigits[value[i] >> 4];
    hex += kDigits[value[i] & 15];
  }
  return hex;
}

inline std::string pattern(std::size_t size) {
  std::string bytes(size, '\0');
  // The i / 7 term breaks the period of 256 that i * 131 alone would have, so a lost or repeated
  // 64 KiB chunk changes the content: byte 0 is 0, but byte 65536 is 9362 & 0xFF = 146.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
  return bytes;
}

// The span does not own its bytes, so the string must outlive it; a temporary passed inside a call
// lasts until that call returns.
inline std::span<const std::byte> as_bytes(const std::string& text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

inline Digest digest_of(std::string_view bytes) { return *digest_from_hex(sha256_hex(bytes)); }

class BlobStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_blob_store(dir.path() / "models" / "blobs");
    ASSERT_TRUE(opened) << store_error_display(opened.error());
    store = std::move(*opened);
  }
  std::vector<std::string> blob_files() const { return dir.entries("models/blobs"); }

  // Declared before the store so that it is destroyed after it.
  ScratchDir dir;
  BlobStore store;
};

}  // namespace quorl::test
