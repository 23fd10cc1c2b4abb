#include "quorl-platform/io_error.h"

#include <gtest/gtest.h>

#include <system_error>

#include "quorl-platform/windows_api.h"

namespace quorl {
namespace {

// Windows error codes read with the system's own message; the C runtime's errno values that the
// standard library's file-system calls report keep their own texts and kinds.
TEST(IoError, WindowsMessagesComeFromTheSystem) {
  wchar_t buffer[512] = {};
  FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 ERROR_ACCESS_DENIED, 0, buffer, 512, nullptr);
  const IoError denied = io_error_from_os(ERROR_ACCESS_DENIED);
  EXPECT_TRUE(denied.text.ends_with(" (os error 5)")) << denied.text;
  EXPECT_EQ(denied.text.find('\n'), std::string::npos);
  EXPECT_EQ(io_error_from_os(ERROR_PATH_NOT_FOUND).kind, IoErrorKind::NotFound);

  const IoError missing =
      io_error_from_error_code(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(missing.kind, IoErrorKind::NotFound);
  EXPECT_EQ(missing.text, "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorl
