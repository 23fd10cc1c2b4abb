/*
 * Checks that a POSIX error number shows as the system's message followed by the number.
 */
#include "quorl-platform/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quorl {
namespace {

TEST(IoError, PosixMessagesAreStrerrorsTexts) {
  EXPECT_EQ(io_error_display(io_error_from_os(ENOENT)), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace quorl
