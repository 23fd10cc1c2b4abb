// Who may open a file.
#pragma once

#include <expected>
#include <filesystem>

#include "quorl-platform/io_error.h"

namespace quorl {

// Whether a file's mode bits decide who may open it (POSIX); on Windows the folder's access rules
// do.
#ifdef _WIN32
inline constexpr bool file_modes_decide_access = false;
#else
inline constexpr bool file_modes_decide_access = true;
#endif

// Makes the file readable and writable by its owner only (mode 0600). On Windows a file takes the
// access rules of its folder, and the data folder under %LOCALAPPDATA% is the user's own: nothing
// is changed there.
std::expected<void, IoError> restrict_to_owner(const std::filesystem::path& path);

}  // namespace quorl
