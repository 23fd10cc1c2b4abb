// An open file of the operating system (a descriptor on POSIX systems, a HANDLE on Windows) that
// closes itself. Move-only: one owner at a time.
#pragma once

#include <utility>

namespace quorl {

class OsHandle {
 public:
#ifdef _WIN32
  using Native = void*;
#else
  using Native = int;
#endif
  // The value that names no file (-1 on POSIX systems, INVALID_HANDLE_VALUE on Windows).
  static Native none() noexcept {
#ifdef _WIN32
    return reinterpret_cast<Native>(static_cast<long long>(-1));
#else
    return -1;
#endif
  }

  OsHandle() = default;
  explicit OsHandle(Native native) noexcept : native_(native) {}
  OsHandle(OsHandle&& other) noexcept : native_(std::exchange(other.native_, none())) {}
  OsHandle& operator=(OsHandle&& other) noexcept {
    if (this != &other) {
      close();
      native_ = std::exchange(other.native_, none());
    }
    return *this;
  }
  OsHandle(const OsHandle&) = delete;
  OsHandle& operator=(const OsHandle&) = delete;
  ~OsHandle() { close(); }

  Native get() const noexcept { return native_; }
  bool is_open() const noexcept { return native_ != none(); }
  // Closes the file now (a failure to close is ignored); nothing when none is open.
  void close() noexcept;

 private:
  Native native_ = none();
};

}  // namespace quorl
