/*
 * Checks how an IoError gets its text and kind from a system code or a standard error code, and
 * how a path is added to a custom message.
 */
#include "quorl-platform/io_error.h"

#include <gtest/gtest.h>

#include "support/os_error_codes.h"

namespace quorl {
namespace {

TEST(IoError, ShowsTheSystemMessageAndCode) {
  const IoError error = io_error_from_os(os_error::file_not_found);
  const std::string code = " (os error " + std::to_string(os_error::file_not_found) + ")";
  EXPECT_TRUE(error.text.ends_with(code)) << error.text;
  // The wording differs between systems, so only its length is checked: over four characters
  // before the code.
  EXPECT_GT(error.text.size(), code.size() + 4) << "the system's message comes first";
  EXPECT_EQ(error.kind, IoErrorKind::NotFound);
  EXPECT_EQ(io_error_from_os(os_error::already_exists).kind, IoErrorKind::AlreadyExists);
  EXPECT_EQ(io_error_from_error_code(std::make_error_code(std::errc::permission_denied)).text,
            "Permission denied (os error 13)");
}

TEST(IoError, QuotesThePathWithBackslashEscapes) {
  // The quote and the backslash each gain a backslash; the blank stays.
  const IoError error = io_error_at_path(
      io_error_custom(IoErrorKind::Other, "too many temporary files exist"), R"(/a b/x"y\z)");
  EXPECT_EQ(error.text, R"(too many temporary files exist at path "/a b/x\"y\\z")");
}

}  // namespace
}  // namespace quorl
