/*
 * Turns failures from errno, GetLastError, std::error_code or the program's own checks into one
 * IoError value with a kind, a code and a finished text. Native system codes go through
 * io_error_from_os, which looks up kind and message per platform; adding a path later extends just
 * the text.
 */
#include "quorl-platform/io_error.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "quorl-platform/windows_api.h"

namespace quorl {
namespace {

#ifdef _WIN32

std::string os_message(int code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
  // pointer, so LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 as they
  // are, since no arguments are given.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), nullptr, 0,
                                          nullptr, nullptr);
    if (bytes > 0) {
      message.resize(static_cast<std::size_t>(bytes));
      WideCharToMultiByte(CP_UTF8, 0, buffer, static_cast<int>(length), message.data(), bytes,
                          nullptr, nullptr);
    }
  }
  if (buffer != nullptr) LocalFree(buffer);
  // The system ends its messages with a line break.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message.empty() ? "Unknown error" : message;
}

IoErrorKind kind_of(int code) {
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return IoErrorKind::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return IoErrorKind::AlreadyExists;
    default:
      return IoErrorKind::Other;
  }
}

#else

std::string os_message(int code) {
  char buffer[256];
  // GNU strerror_r returns the message, which may or may not live in the buffer.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  return message != nullptr ? std::string(message) : std::string("Unknown error");
}

IoErrorKind kind_of(int code) {
  switch (code) {
    case ENOENT:
      return IoErrorKind::NotFound;
    case EEXIST:
      return IoErrorKind::AlreadyExists;
    default:
      return IoErrorKind::Other;
  }
}

#endif

}  // namespace

IoError io_error_from_os(int code) {
  // On Linux, ENOENT (2) gives kind NotFound and, in the C locale, "No such file or directory (os
  // error 2)".
  return IoError{kind_of(code), code,
                 os_message(code) + " (os error " + std::to_string(code) + ")"};
}

// Must run straight after the failed call, before anything else can overwrite the thread's error
// value.
IoError last_os_error() {
#ifdef _WIN32
  return io_error_from_os(static_cast<int>(GetLastError()));
#else
  return io_error_from_os(errno);
#endif
}

IoError io_error_from_error_code(const std::error_code& ec) {
#ifdef _WIN32
  // The standard library reports C runtime errno values in the generic category, and Windows
  // error codes in the system category.
  if (ec.category() == std::generic_category()) {
    // The value is an errno number here; io_error_from_os would look it up as a Windows code,
    // which has another meaning.
    const IoErrorKind kind = ec == std::errc::no_such_file_or_directory ? IoErrorKind::NotFound
                             : ec == std::errc::file_exists            ? IoErrorKind::AlreadyExists
                                                                       : IoErrorKind::Other;
    return IoError{kind, ec.value(), ec.message() + " (os error " + std::to_string(ec.value()) + ")"};
  }
#endif
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return io_error_from_os(ec.value());
  }
  return io_error_custom(IoErrorKind::Other, ec.message());
}

IoError io_error_custom(IoErrorKind kind, std::string text) {
  return IoError{kind, 0, std::move(text)};
}

IoError io_error_at_path(IoError error, const std::filesystem::path& path) {
  std::string quoted = "\"";
  const std::u8string text = path.u8string();
  for (const char8_t u : text) {
    const char c = static_cast<char>(u);
    // Going byte by byte works, as neither character's byte occurs inside a multi-byte UTF-8
    // sequence. The path a"b becomes "a\"b".
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  error.text += " at path " + quoted;
  return error;
}

// The reference points into `error` and lives no longer than it.
const std::string& io_error_display(const IoError& error) { return error.text; }

}  // namespace quorl
