// A quick 64-bit fingerprint of bytes, to tell whether something changed since it was last seen
// (not a hash against an adversary).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace quorl {

// FNV-1a's step over 64-bit words (then the bytes left): quick over a frame's vertices.
class Fingerprint {
 public:
  void add(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, 8);
      mix(word);
    }
    for (; i < size; ++i) mix(bytes[i]);
  }
  template <typename T>
  void add_value(const T& value) {
    add(&value, sizeof value);
  }
  std::uint64_t value() const { return hash_; }

 private:
  void mix(std::uint64_t word) {
    hash_ = (hash_ ^ word) * 0x100000001b3ull;
    hash_ ^= hash_ >> 29;
  }

  std::uint64_t hash_ = 0xcbf29ce484222325ull;
};

}  // namespace quorl
