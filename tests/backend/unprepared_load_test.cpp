// A program that loads models without calling run_model_check_helper_if_started_as_one first in
// main (this test program's main is GoogleTest's own): its loads fail and say why, rather than
// load unchecked.
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include "fixture_models.h"
#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-backend-llamacpp/model_check.h"

namespace quorl {
namespace {

TEST(UnpreparedProgram, LoadsFailNamingTheMissingCall) {
  ASSERT_FALSE(model_checks_prepared());
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  const auto loaded = load_llama_model(*backend, test::resolved(test::scripted_model()), {});
  ASSERT_FALSE(loaded.has_value());
  EXPECT_THAT(backend_error_display(loaded.error()),
              testing::EndsWith(": cannot check the file in a separate process: the program did "
                                "not call run_model_check_helper_if_started_as_one() first in "
                                "main"));
}

}  // namespace
}  // namespace quorl
