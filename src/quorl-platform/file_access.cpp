/*
 * Sets mode 0600 on POSIX and reports a failed chmod together with the path; on Windows it
 * succeeds without touching the file.
 */
#include "quorl-platform/file_access.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace quorl {

std::expected<void, IoError> restrict_to_owner([[maybe_unused]] const std::filesystem::path& path) {
#ifndef _WIN32
  if (::chmod(path.c_str(), 0600) != 0) return std::unexpected(io_error_at_path(last_os_error(), path));
#endif
  return {};
}

}  // namespace quorl
