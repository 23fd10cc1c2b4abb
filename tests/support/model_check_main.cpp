// main() of the test programs that load models: a copy of the program started to check a weight
// file does that and ends; otherwise the tests run.
#include <gtest/gtest.h>

#include "quorl-backend-llamacpp/model_check.h"

int main(int argc, char** argv) {
  quorl::run_model_check_helper_if_started_as_one();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
