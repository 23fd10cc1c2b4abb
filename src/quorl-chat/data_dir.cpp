/*
 * Builds the folder's path from the environment, read as wide characters on Windows so that
 * non-ASCII user names survive.
 */
#include "quorl-chat/data_dir.h"

#include <cstdlib>

namespace quorl {

std::filesystem::path data_dir() {
#ifdef _WIN32
  const wchar_t* base = _wgetenv(L"LOCALAPPDATA");
#else
  const char* base = std::getenv("LOCALAPPDATA");
#endif
  if (base == nullptr) return std::filesystem::path(".") / "quorl";
  return std::filesystem::path(base) / "quorl";
}

}  // namespace quorl
