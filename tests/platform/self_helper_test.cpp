// run_self_helper against copies of this test program, whose main() answers a few helper modes.
#include "quorl-platform/self_helper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "child_modes.h"
#include "support/file_lock.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;

[[noreturn]] void sleep_for_ever() {
  for (;;) std::this_thread::sleep_for(1h);
}

bool wait_for_file(const std::filesystem::path& file) {
  for (auto waited = 0ms; waited < 30s; waited += 10ms) {
    if (std::filesystem::exists(file)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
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
  EXPECT_EQ(child_end_display(exited->end), "exit code 7");
  EXPECT_EQ(exited->report, "");

  const auto aborted = run_self_helper("abort", {}, 4096);
  ASSERT_TRUE(aborted.has_value()) << aborted.error();
  EXPECT_FALSE(aborted->end.succeeded());
  if (aborted->end.signalled) {
    EXPECT_EQ(aborted->end.code, static_cast<std::uint32_t>(SIGABRT));
    EXPECT_EQ(child_end_display(aborted->end), "signal " + std::to_string(SIGABRT) + " (SIGABRT)");
  } else {
    EXPECT_EQ(child_end_display(aborted->end), "exit code 3");  // abort() on Windows
  }

  EXPECT_EQ(child_end_display({false, 0xC0000005u}), "exit code 0xC0000005");
}

TEST(SelfHelper, ReportIsCutAtTheLimitWhileTheHelperWritesOn) {
  const auto outcome = run_self_helper("chatty", {}, 1000);
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->end.succeeded());
  EXPECT_EQ(outcome->report, std::string(1000, 'x'));
}

TEST(SelfHelper, StopRequestEndsTheHelperAndTheWait) {
  std::stop_source stop;
  std::thread requester([&stop] {
    std::this_thread::sleep_for(300ms);
    stop.request_stop();
  });
  const auto started = std::chrono::steady_clock::now();
  const auto outcome = run_self_helper("sleep", {}, 4096, stop.get_token());
  requester.join();
  ASSERT_TRUE(outcome.has_value()) << outcome.error();
  EXPECT_TRUE(outcome->given_up);
  EXPECT_FALSE(outcome->end.succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

  // Requested before: nothing is started.
  const auto refused = run_self_helper("exit", std::vector<std::string>{"7"}, 4096, stop.get_token());
  ASSERT_TRUE(refused.has_value()) << refused.error();
  EXPECT_TRUE(refused->given_up);
  EXPECT_EQ(refused->report, "");
}

TEST(SelfHelper, AHelperDoesNotOutliveTheProcessThatStartedIt) {
  const ScratchDir folder;
  const auto lock_file = folder.path() / "lock";
  const auto held = folder.path() / "held";
  const std::vector<std::string> args{lock_file.string(), held.string()};
  const auto parent = run_self_helper("leave-a-helper", args, 4096);
  ASSERT_TRUE(parent.has_value()) << parent.error();
  ASSERT_TRUE(parent->end.succeeded()) << child_end_display(parent->end);
  ASSERT_TRUE(std::filesystem::exists(held));

  // The lock comes free once the helper that the ended process left behind has ended too.
  auto taken = std::make_shared<std::promise<bool>>();
  auto result = taken->get_future();
  std::thread([lock_file, taken] { taken->set_value(FileLock::acquire(lock_file).has_value()); })
      .detach();
  ASSERT_EQ(result.wait_for(30s), std::future_status::ready) << "the left helper still runs";
  EXPECT_TRUE(result.get());
}

TEST(SelfHelper, NoRequestOutsideAHelper) { EXPECT_FALSE(take_helper_request().has_value()); }

}  // namespace

// The helper modes of this program: "echo" reports each argument on a line of its own, "exit"
// ends with the code given, "abort" aborts, "chatty" reports 100,000 bytes, "sleep" never ends;
// "hold-lock" (lock file, flag file) takes the lock, then makes the flag file and ends a minute
// later;
// "leave-a-helper" (the same two) starts a "hold-lock" helper and ends once it holds the lock.
void answer_helper_request(const HelperRequest& request) {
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
  if (request.mode == "sleep") sleep_for_ever();
  if (request.mode == "hold-lock" && request.args.size() == 2) {
    auto lock = FileLock::acquire(request.args[0]);
    if (!lock) end_helper(98);
    std::ofstream(std::filesystem::path(request.args[1])) << "held";
    // Long past the test's wait, but not for ever when the test fails.
    std::this_thread::sleep_for(60s);
    end_helper(0);
  }
  if (request.mode == "leave-a-helper" && request.args.size() == 2) {
    std::thread([args = request.args] { (void)run_self_helper("hold-lock", args, 4096); })
        .detach();
    end_helper(wait_for_file(request.args[1]) ? 0 : 97);
  }
  end_helper(99);
}

}  // namespace quorl
