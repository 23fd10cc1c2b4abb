/*
 * Checks that blocking work leaves the calling thread and reports thrown exceptions as values, and
 * that the channel keeps its order and notices when either end is gone. Each test has its own
 * io_context and drives its coroutines through block_on, so the assertions run after the awaited
 * work has finished.
 */
#include "quorl-registry/runtime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quorl-registry/channel.h"

namespace quorl::runtime {
namespace {

using namespace std::chrono_literals;

TEST(RuntimeTest, BlockingTasksRunOffTheRuntimeThreadAndReturnTheirResult) {
  asio::io_context context;
  auto caller = std::this_thread::get_id();
  auto result = block_on(context, [&]() -> asio::awaitable<TaskResult<bool>> {
    // The comparison runs inside the task, since only there does get_id() name the thread doing
    // the work.
    co_return co_await spawn_blocking([&] { return std::this_thread::get_id() != caller; });
  }());
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(*result);
}

TEST(RuntimeTest, AnEscapingExceptionBecomesTheTaskFailureText) {
  asio::io_context context;
  auto failed = block_on(context, []() -> asio::awaitable<TaskResult<int>> {
    // The message holds quotes and a newline to show that the display text escapes both and puts
    // the result in quotes.
    co_return co_await spawn_blocking([]() -> int { throw std::runtime_error("disk \"full\"\n"); });
  }());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(task_failure_display(failed.error()),
            "task " + std::to_string(failed.error().id) +
                " panicked with message \"disk \\\"full\\\"\\n\"");

  auto odd = block_on(context, []() -> asio::awaitable<TaskResult<void>> {
    // A thrown int carries no message, so the text stops after "panicked".
    co_return co_await spawn_blocking([] { throw 42; });
  }());
  ASSERT_FALSE(odd.has_value());
  EXPECT_EQ(task_failure_display(odd.error()),
            "task " + std::to_string(odd.error().id) + " panicked");
  EXPECT_NE(odd.error().id, failed.error().id);
  EXPECT_EQ(task_failure_display({TaskFailure::Kind::Cancelled, 7, std::nullopt}),
            "task 7 was cancelled");
}

TEST(ChannelTest, DeliversInOrderAndEndsWhenEverySenderIsGone) {
  asio::io_context context;
  auto [sender, receiver] = make_channel<int>(context.get_executor());
  std::vector<int> received;
  block_on(context, [&]() -> asio::awaitable<int> {
    // A producer that sends while the receiver waits, from the runtime and from another thread.
    asio::co_spawn(
        context,
        [tx = std::move(sender)]() mutable -> asio::awaitable<void> {
          tx.send(1);
          co_await sleep_for(5ms);
          tx.send(2);
          // Joined before the next send, so 3 is in the channel before 4 and the expected order is
          // fixed.
          std::thread([copy = tx] { copy.send(3); }).join();
          co_await sleep_for(5ms);
          tx.send(4);
        },
        asio::detached);
    // Ends on the empty value that follows the last sender's end. The producer took the sender by
    // move; one left in the test body would keep this loop waiting for ever.
    while (auto value = co_await receiver.receive()) {
      received.push_back(*value);
    }
    co_return 0;
  }());
  EXPECT_EQ(received, (std::vector<int>{1, 2, 3, 4}));
}

TEST(ChannelTest, SendsToAGoneReceiverAreDropped) {
  asio::io_context context;
  auto channel = make_channel<std::string>(context.get_executor());
  ChannelSender<std::string> sender = std::move(channel.first);
  EXPECT_TRUE(sender.send("kept"));
  {
    auto receiver = std::move(channel.second);
    auto kept = block_on(context, [&]() -> asio::awaitable<std::optional<std::string>> {
      co_return co_await receiver.receive();
    }());
    EXPECT_EQ(kept, "kept");
  }
  // The receiver died with the block above, so send reports false instead of queueing.
  EXPECT_FALSE(sender.send("dropped"));
}

}  // namespace
}  // namespace quorl::runtime
