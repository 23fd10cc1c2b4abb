// The operating system's error codes of the conditions that callers tell apart: errno values on
// POSIX, Windows error codes on Windows (where the C runtime's errno values also reach callers
// through the standard library's file-system calls).
#pragma once

#ifndef _WIN32
#include <cerrno>
#endif

namespace quorl::os_error {

#ifdef _WIN32
inline constexpr int file_not_found = 2;    // ERROR_FILE_NOT_FOUND
inline constexpr int folder_not_found = 3;  // ERROR_PATH_NOT_FOUND: a folder on the way is missing
inline constexpr int already_exists = 80;   // ERROR_FILE_EXISTS
inline constexpr int folder_opened_as_file = 5;  // ERROR_ACCESS_DENIED
inline constexpr int not_a_folder = 20;     // the C runtime's ENOTDIR (std::filesystem)
#else
inline constexpr int file_not_found = ENOENT;
inline constexpr int folder_not_found = ENOENT;
inline constexpr int already_exists = EEXIST;
inline constexpr int folder_opened_as_file = EISDIR;
inline constexpr int not_a_folder = ENOTDIR;
#endif

}  // namespace quorl::os_error
