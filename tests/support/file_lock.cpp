/*
 * Opens the lock file, creating it if needed, then blocks until the system grants an exclusive
 * lock on it: LockFileEx on Windows, flock elsewhere. The open handle moves into the returned
 * FileLock, which keeps the lock; a failed open or lock gives an error with the path.
 */
#include "support/file_lock.h"

#include <cerrno>
#include <utility>

#include "quorl-platform/windows_api.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace quorl {

#ifdef _WIN32

std::expected<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path) {
  OsHandle file(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.is_open()) return std::unexpected(io_error_at_path(last_os_error(), path));
  OVERLAPPED whole{};
  // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the holder. The range may reach past the
  // end, so an empty file locks too.
  if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    return std::unexpected(io_error_at_path(last_os_error(), path));
  }
  return FileLock(std::move(file));
}

#else

std::expected<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path) {
  OsHandle file(::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644));
  if (!file.is_open()) return std::unexpected(io_error_at_path(last_os_error(), path));
  // A signal can interrupt the wait with EINTR, so only other errors end it.
  while (::flock(file.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return std::unexpected(io_error_at_path(last_os_error(), path));
  }
  return FileLock(std::move(file));
}

#endif

}  // namespace quorl
