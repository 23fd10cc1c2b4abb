// An exclusive lock between processes, held on a lock file for the lifetime of the object.
#pragma once

#include <expected>
#include <filesystem>

#include "quorl-platform/io_error.h"

namespace quorl {

class FileLock {
 public:
  // Creates the lock file when it is missing and waits until this process holds its lock.
  static std::expected<FileLock, IoError> acquire(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept;
  FileLock& operator=(FileLock&& other) noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Releases the lock.
  ~FileLock();

 private:
#ifdef _WIN32
  using Handle = void*;
#else
  using Handle = int;
#endif
  explicit FileLock(Handle handle) : handle_(handle) {}
  void release();

  Handle handle_;
};

}  // namespace quorl
