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

namespace {
void* const kNoHandle = INVALID_HANDLE_VALUE;
}

std::expected<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path) {
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::unexpected(io_error_at_path(last_os_error(), path));
  OVERLAPPED whole{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole)) {
    IoError error = io_error_at_path(last_os_error(), path);
    CloseHandle(handle);
    return std::unexpected(std::move(error));
  }
  return FileLock(handle);
}

void FileLock::release() {
  if (handle_ != kNoHandle) {
    CloseHandle(handle_);  // closing the handle releases its lock
    handle_ = kNoHandle;
  }
}

#else

namespace {
constexpr int kNoHandle = -1;
}

std::expected<FileLock, IoError> FileLock::acquire(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(io_error_at_path(last_os_error(), path));
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno != EINTR) {
      IoError error = io_error_at_path(last_os_error(), path);
      ::close(fd);
      return std::unexpected(std::move(error));
    }
  }
  return FileLock(fd);
}

void FileLock::release() {
  if (handle_ != kNoHandle) {
    ::close(handle_);
    handle_ = kNoHandle;
  }
}

#endif

FileLock::FileLock(FileLock&& other) noexcept : handle_(std::exchange(other.handle_, kNoHandle)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::exchange(other.handle_, kNoHandle);
  }
  return *this;
}

FileLock::~FileLock() { release(); }

}  // namespace quorl
