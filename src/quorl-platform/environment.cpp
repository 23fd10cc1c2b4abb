/*
 * Reads and changes process variables, with one set of functions for Windows and one for POSIX. On
 * Windows both readers share a helper that fetches the wide value, and differ only in turning it
 * into UTF-8 text or a path. On POSIX they copy what getenv returns, and just the text form checks
 * for UTF-8.
 */
#include "quorl-platform/environment.h"

#include <cstdlib>

#include "quorl-platform/utf8.h"
#include "quorl-platform/wide_text.h"
#include "quorl-platform/windows_api.h"

namespace quorl {

#ifdef _WIN32

namespace {

// The value as the system's environment block holds it (the C runtime's copy cannot hold an empty
// value); nothing when the variable is unset.
std::optional<std::wstring> wide_value(std::string_view name) {
  const std::wstring wide_name = wide_from_utf8(name);
  std::wstring value(64, L'\0');
  for (;;) {
    // An empty value also makes the call return 0, so an older error must be cleared first for the
    // test below to tell empty from unset.
    SetLastError(ERROR_SUCCESS);
    const DWORD n = GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                            static_cast<DWORD>(value.size()));
    if (n == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::wstring();
    }
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    // A value of 100 characters gives 101 here, and the next round returns 100 and ends. It is a
    // loop because the value may grow between two calls.
    value.resize(n);  // n counts the terminating NUL when the buffer was too small
  }
}

}  // namespace

std::optional<std::string> environment_text(std::string_view name) {
  const std::optional<std::wstring> value = wide_value(name);
  if (!value) return std::nullopt;
  return utf8_from_wide(*value);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
  const std::optional<std::wstring> value = wide_value(name);
  if (!value) return std::nullopt;
  return std::filesystem::path(*value);
}

void set_environment(std::string_view name, const std::optional<std::string>& value) {
  const std::wstring wide_name = wide_from_utf8(name);
  // A null value removes the variable, while an empty string keeps it set and empty.
  SetEnvironmentVariableW(wide_name.c_str(), value ? wide_from_utf8(*value).c_str() : nullptr);
}

#else

std::optional<std::string> environment_text(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> environment_path(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

void set_environment(std::string_view name, const std::optional<std::string>& value) {
  const std::string key(name);
  if (value) {
    ::setenv(key.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(key.c_str());
  }
}

#endif

}  // namespace quorl
