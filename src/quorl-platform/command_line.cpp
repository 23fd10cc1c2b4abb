/*
 * Reads one command-line argument as a path, keeping its full Unicode form on Windows, and finds a
 * place for error messages there.
 */
#include "quorl-platform/command_line.h"

#include <cstdio>

#include "quorl-platform/windows_api.h"

#ifdef _WIN32
#include <shellapi.h>
#endif

namespace quorl {

std::filesystem::path command_line_path(int argc, char** argv, int index) {
#ifdef _WIN32
  int count = 0;
  if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
    // A differing count means index could name another argument in the wide list, so argv is used
    // then.
    std::filesystem::path path =
        count == argc && index < count ? std::filesystem::path(wide[index]) : argv[index];
    LocalFree(wide);
    return path;
  }
#else
  (void)argc;
#endif
  return std::filesystem::path(argv[index]);
}

void attach_parent_console() {
#ifdef _WIN32
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  if (error != nullptr && error != INVALID_HANDLE_VALUE) return;
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
  std::FILE* reopened = nullptr;
  reopened = std::freopen("CONOUT$", "w", stderr);
  (void)reopened;
#endif
}

}  // namespace quorl
