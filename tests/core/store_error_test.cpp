/*
 * Checks the text shown for each kind of store error, which other tests compare against as well.
 */
#include "quorl-core/store_error.h"

#include <gtest/gtest.h>

#include "support/os_error_codes.h"

namespace quorl {
namespace {

TEST(StoreErrorDisplay, OneTextPerVariant) {
  EXPECT_EQ(store_error_display(StoreError::model_not_found("m:latest")),
            "model not found: m:latest");
  // The name is shown exactly as given, blanks included.
  EXPECT_EQ(store_error_display(StoreError::invalid_model_name(" x ")), "invalid model name:  x ");
  EXPECT_EQ(store_error_display(StoreError::invalid_digest("12")), "invalid digest: 12");
  // The expected digest comes first, then the actual one.
  EXPECT_EQ(store_error_display(StoreError::digest_mismatch("sha256:aa", "sha256:bb")),
            "digest mismatch: expected sha256:aa, got sha256:bb");
  // The system's own wording follows the prefix, so it is looked up, not spelt out.
  EXPECT_EQ(store_error_display(StoreError::from_io(io_error_from_os(os_error::file_not_found))),
            "io error: " + io_error_from_os(os_error::file_not_found).text);
  EXPECT_EQ(
      store_error_display(StoreError::serialization("trailing characters at line 1 column 3")),
      "serialization error: trailing characters at line 1 column 3");
}

}  // namespace
}  // namespace quorl
