#include "quorl-platform/fatal_error.h"

#include <gtest/gtest.h>

#include "quorl-platform/windows_api.h"

namespace quorl {
namespace {

// A GUI program started from Explorer has no standard error handle (null, or invalid once
// closed); the suite's programs have theirs redirected to a file.
TEST(FatalError, StandardErrorWithoutAHandleLeadsNowhere) {
  const HANDLE saved = GetStdHandle(STD_ERROR_HANDLE);
  EXPECT_TRUE(standard_error_leads_somewhere());
  for (HANDLE none : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    SetStdHandle(STD_ERROR_HANDLE, none);
    EXPECT_FALSE(standard_error_leads_somewhere());
  }
  SetStdHandle(STD_ERROR_HANDLE, saved);
}

}  // namespace
}  // namespace quorl
