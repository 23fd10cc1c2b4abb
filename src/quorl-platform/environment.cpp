#include "quorl-platform/environment.h"

#include <cstdlib>

#ifdef _WIN32
#include <cwchar>

#include "quorl-platform/windows_api.h"
#else
#include "quorl-platform/utf8.h"
#endif

namespace quorl {

#ifdef _WIN32

namespace {
const wchar_t* wide_environment(const char* name) {
  const std::wstring wide_name(name, name + std::char_traits<char>::length(name));
  return _wgetenv(wide_name.c_str());
}
}  // namespace

std::optional<std::string> environment_text(const char* name) {
  const wchar_t* value = wide_environment(name);
  if (value == nullptr) return std::nullopt;
  const int length = static_cast<int>(std::wcslen(value));
  if (length == 0) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value, length, nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, value, length, text.data(), size, nullptr,
                      nullptr);
  return text;
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  const wchar_t* value = wide_environment(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

#else

std::optional<std::string> environment_text(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

std::optional<std::filesystem::path> environment_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::filesystem::path(value);
}

#endif

}  // namespace quorl
