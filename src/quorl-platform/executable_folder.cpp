/*
 * Asks the system for the executable's path, through GetModuleFileNameW on Windows and the
 * /proc/self/exe link elsewhere, and derives the folder from it.
 */
#include "quorl-platform/executable_folder.h"

#include <string>
#include <system_error>

#include "quorl-platform/windows_api.h"

namespace quorl {

std::optional<std::filesystem::path> executable_path() {
#ifdef _WIN32
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    // A result that fills the buffer was cut short, so the buffer doubles from 260 up to 33280,
    // where a path that still does not fit is given up.
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() >= 32768) return std::nullopt;
    buffer.resize(buffer.size() * 2);
  }
  return std::filesystem::path(buffer);
#else
  std::error_code ec;
  std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::nullopt;
  return exe;
#endif
}

std::optional<std::filesystem::path> executable_folder() {
  const auto exe = executable_path();
  if (!exe || !exe->has_parent_path()) return std::nullopt;
  return exe->parent_path();
}

}  // namespace quorl
