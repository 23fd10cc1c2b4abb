// An exclusive lock between processes, held on a lock file for the lifetime of the object.
#pragma once

#include <expected>
#include <filesystem>
#include <utility>

#include "quorl-platform/io_error.h"
#include "quorl-platform/os_handle.h"

namespace quorl {

class FileLock {
 public:
  // Creates the lock file when it is missing and waits until this process holds its lock.
  static std::expected<FileLock, IoError> acquire(const std::filesystem::path& path);

 private:
  explicit FileLock(OsHandle file) : file_(std::move(file)) {}

  OsHandle file_;  // closing it (with the object) releases the lock
};

}  // namespace quorl
