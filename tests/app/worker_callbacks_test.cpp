/*
 * Exercises the helpers through which the worker reports to the window: an event goes into a
 * channel, then a wake-up callback runs. A counter stands for the window, so each test can tell a
 * queued event from a wake-up.
 */
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "quorl-app/chat_generate_request.h"
#include "quorl-app/engine_worker.h"

namespace quorl {
namespace {

TEST(WorkerCallbacks, SendEventWakesTheWindowAlsoWhenItIsGone) {
  std::atomic<int> wakes = 0;
  const WakeUp wake = [&] { ++wakes; };
  auto [tx, rx] = make_channel<WorkerEvent>();
  send_event(tx, wake, WorkerEvent::Status{"one"});
  EXPECT_EQ(wakes, 1);
  EXPECT_EQ(rx.try_recv(), WorkerEvent(WorkerEvent::Status{"one"}));

  { auto gone = std::move(rx); }
  // The receiver died with the inner scope above, so this event reaches nobody, yet the count
  // still goes from 1 to 2.
  send_event(tx, wake, WorkerEvent::Done{});
  EXPECT_EQ(wakes, 2);
  send_event(tx, WakeUp(), WorkerEvent::Done{});  // an empty wake-up does nothing
}

TEST(WorkerCallbacks, OnTokenPassesPiecesUntilTheStopFlagIsSet) {
  std::atomic<int> wakes = 0;
  const WakeUp wake = [&] { ++wakes; };
  auto [tx, rx] = make_channel<WorkerEvent>();
  std::atomic<bool> stop = false;

  EXPECT_FALSE(on_token(stop, tx, wake, "Hel"));
  EXPECT_EQ(rx.try_recv(), WorkerEvent(WorkerEvent::Token{"Hel"}));
  EXPECT_EQ(wakes, 1);

  // With the flag set, on_token returns true to ask for a stop, and "lo" is neither queued nor
  // announced.
  stop = true;
  EXPECT_TRUE(on_token(stop, tx, wake, "lo"));
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
  EXPECT_EQ(wakes, 1);
}

TEST(WorkerCallbacks, GenerateRequestUsesSinglePrecisionSamplingValues) {
  const GenerateRequest request = chat_generate_request("prompt text");
  Options expected;
  expected.num_predict = 1024;
  // As a double, 0.7f is about 0.69999999, not 0.7; the suffix keeps the expected value in single
  // precision.
  expected.temperature = 0.7f;
  expected.top_p = 0.9f;
  EXPECT_EQ(request.options, expected);
  EXPECT_EQ(request.prompt, "prompt text");
  EXPECT_TRUE(request.messages.empty());
}

}  // namespace
}  // namespace quorl
