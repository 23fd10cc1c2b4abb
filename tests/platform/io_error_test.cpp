#include "quorl-platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorl {
namespace {

TEST(IoError, ShowsTheSystemMessageAndCode) {
  const IoError error = io_error_from_os(ENOENT);
  EXPECT_EQ(io_error_display(error), "No such file or directory (os error 2)");
  EXPECT_EQ(error.kind, IoErrorKind::NotFound);
  EXPECT_EQ(io_error_from_os(EEXIST).kind, IoErrorKind::AlreadyExists);
  EXPECT_EQ(io_error_from_error_code(std::make_error_code(std::errc::permission_denied)).text,
            "Permission denied (os error 13)");
}

TEST(IoError, QuotesThePathWithBackslashEscapes) {
  const IoError error = io_error_at_path(
      io_error_custom(IoErrorKind::Other, "too many temporary files exist"), R"(/a b/x"y\z)");
  EXPECT_EQ(error.text, R"(too many temporary files exist at path "/a b/x\"y\\z")");
}

}  // namespace
}  // namespace quorl
