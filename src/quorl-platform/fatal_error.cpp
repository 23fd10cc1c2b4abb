/*
 * Writes the message to standard error first, then on Windows falls back to a message box when the
 * process has no usable error handle.
 */
#include "quorl-platform/fatal_error.h"

#include <cstdio>
#include <string>

#include "quorl-platform/wide_text.h"
#include "quorl-platform/windows_api.h"

namespace quorl {

bool standard_error_leads_somewhere() {
#ifdef _WIN32
  const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  return error != nullptr && error != INVALID_HANDLE_VALUE;
#else
  return true;
#endif
}

void report_fatal_error(std::string_view title, std::string_view text) {
  // Written by length, since a string_view need not end in NUL; no line break is added.
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
#ifdef _WIN32
  if (!standard_error_leads_somewhere()) {
    MessageBoxW(nullptr, wide_from_utf8(text).c_str(), wide_from_utf8(title).c_str(),
                MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
  }
#else
  (void)title;
#endif
}

}  // namespace quorl
