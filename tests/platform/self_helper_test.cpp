// run_self_helper against copies of this test program, whose main() answers a few helper modes.
#include "quorl-platform/self_helper.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

namespace quorl {
namespace {

// The helper modes of this program: "echo" reports each argument on a line of its own, "exit"
// ends with the code given, "abort" aborts, "chatty" reports 100,000 bytes.
[[noreturn]] void answer(const HelperRequest& request) {
  if (request.mode == "echo") {
    for (const auto& arg : request.args) {
      write_helper_report(request.channel, arg);
      write_helper_report(request.channel, "\n");
    }
    end_helper(0);
  }
  if (request.mode == "exit" && request.args.size() == 1) end_helper(std::stoi(request.args[0]));
  if (request.mode == "abort") std::abort();
  if (request.mode == "chatty") {
    write_helper_report(request.channel, std::string(100000, 'x'));
    end_helper(0);
  }
  end_helper(99);
}

TEST(SelfHelper, ArgumentsArriveWholeAndUnchanged) {
  const std::vector<std::string> args{
      "plain",      "with space", "quote\"inside",          "trailing\\",
      "back\\\\\"", "",           "\u00fc\u20ac\U0001F600", "$(false); `false` | * ~"};
  const auto outcome = run_self_helper("echo", args, 4096);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->end.succeeded());
  std::string expected;
  for (const auto& arg : args) expected += arg + "\n";
  EXPECT_EQ(outcome->report, expected);
}

TEST(SelfHelper, HowTheHelperEndedIsTheOutcome) {
  const auto exited = run_self_helper("exit", std::vector<std::string>{"7"}, 4096);
  ASSERT_TRUE(exited.has_value()) << exited.error();
  EXPECT_FALSE(exited->end.succeeded());
  EXPECT_EQ(helper_end_display(exited->end), "exit code 7");
  EXPECT_EQ(exited->report, "");

  const auto aborted = run_self_helper("abort", {}, 4096);
  ASSERT_TRUE(aborted.has_value()) << aborted.error();
  EXPECT_FALSE(aborted->end.succeeded());
  if (aborted->end.signalled) {
    EXPECT_EQ(aborted->end.code, static_cast<std::uint32_t>(SIGABRT));
    EXPECT_EQ(helper_end_display(aborted->end), "signal " + std::to_string(SIGABRT) + " (SIGABRT)");
  } else {
    EXPECT_EQ(helper_end_display(aborted->end), "exit code 3");  // abort() on Windows
  }

  EXPECT_EQ(helper_end_display({false, 0xC0000005u}), "exit code 0xC0000005");
}

TEST(SelfHelper, ReportIsCutAtTheLimitWhileTheHelperWritesOn) {
  const auto outcome = run_self_helper("chatty", {}, 1000);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->end.succeeded());
  EXPECT_EQ(outcome->report, std::string(1000, 'x'));
}

TEST(SelfHelper, NoRequestOutsideAHelper) { EXPECT_FALSE(take_helper_request().has_value()); }

}  // namespace
}  // namespace quorl

int main(int argc, char** argv) {
  if (const auto request = quorl::take_helper_request()) quorl::answer(*request);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
