#include "quorl-platform/private_folder.h"

#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorl {

std::expected<void, IoError> create_private_folder(const std::filesystem::path& dir) {
  std::error_code ec;
#ifdef _WIN32
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(io_error_at_path(io_error_from_error_code(ec), dir));
  return {};
#else
  const std::filesystem::path parent = dir.parent_path();
  if (!parent.empty()) {
    std::filesystem::create_directories(parent, ec);
    if (ec) return std::unexpected(io_error_at_path(io_error_from_error_code(ec), dir));
  }
  if (::mkdir(dir.c_str(), 0700) == 0) return {};
  if (errno != EEXIST) return std::unexpected(io_error_at_path(last_os_error(), dir));
  struct stat info {};
  if (::stat(dir.c_str(), &info) != 0) {
    return std::unexpected(io_error_at_path(last_os_error(), dir));
  }
  if (!S_ISDIR(info.st_mode)) {
    return std::unexpected(io_error_at_path(io_error_from_os(ENOTDIR), dir));
  }
  // A folder left open by an earlier version (or by hand) is closed to others; one that belongs
  // to someone else is not ours to change.
  if (info.st_uid == ::geteuid() && (info.st_mode & 077) != 0) {
    if (::chmod(dir.c_str(), info.st_mode & 0700) != 0) {
      return std::unexpected(io_error_at_path(last_os_error(), dir));
    }
  }
  return {};
#endif
}

}  // namespace quorl
