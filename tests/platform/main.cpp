/*
 * Answers a helper or child start first, through functions that never return, and otherwise runs
 * the Google Test suite.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "child_modes.h"

int main(int argc, char** argv) {
  if (const auto request = quorl::take_helper_request()) quorl::answer_helper_request(*request);
  if (argc >= 2 && std::string_view(argv[1]) == quorl::kChildMarker) {
    quorl::answer_child_mode(argc, argv);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
