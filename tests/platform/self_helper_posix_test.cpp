// run_self_helper in a process whose start left SIGCHLD ignored (self_helper_test.cpp's main
// answers the helper modes).
#include "quorl-platform/self_helper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

namespace quorl {
namespace {

// An ignored SIGCHLD is inherited from whoever started the program; the system then reaps
// children at once, and a helper's end could not be waited for.
TEST(SelfHelperPosix, AHelperEndsAsItDidInAProcessThatInheritedSigchldIgnored) {
  struct sigaction ignored {};
  struct sigaction previous {};
  ignored.sa_handler = SIG_IGN;
  sigemptyset(&ignored.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignored, &previous), 0);
  const auto exited = run_self_helper("exit", std::vector<std::string>{"7"}, 4096);
  sigaction(SIGCHLD, &previous, nullptr);
  ASSERT_TRUE(exited.has_value()) << exited.error();
  EXPECT_EQ(child_end_display(exited->end), "exit code 7");
}

}  // namespace
}  // namespace quorl
