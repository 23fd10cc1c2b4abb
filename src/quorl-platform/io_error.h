// An input/output failure: what the operating system (or a file operation of ours) reported.
#pragma once

#include <filesystem>
#include <string>

namespace quorl {

enum class IoErrorKind {
  NotFound,       // the file or a folder on its way does not exist
  AlreadyExists,  // an exclusive creation found an entry in place
  InvalidData,    // the content is not what was asked for (for example not UTF-8)
  Other,
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  int code = 0;      // the operating system's error code, 0 when the error is our own
  std::string text;  // the display text

  bool operator==(const IoError&) const = default;
};

// The error of an operating-system code (errno, or GetLastError on Windows): the system's message
// for the code, then " (os error <code>)".
IoError io_error_from_os(int code);

// The error of the calling thread's last failed system call.
IoError last_os_error();

// The error carried by a std::error_code from the standard library's file-system calls.
IoError io_error_from_error_code(const std::error_code& ec);

// An error of our own, without an operating-system code.
IoError io_error_custom(IoErrorKind kind, std::string text);

// The same error with " at path " and the quoted path appended ("{} at path {}"). The path is in
// double quotes, every backslash and double quote inside it preceded by a backslash.
IoError io_error_at_path(IoError error, const std::filesystem::path& path);

// The error's text.
const std::string& io_error_display(const IoError& error);

}  // namespace quorl
