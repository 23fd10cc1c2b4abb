/*
 * Calls the engine worker's callbacks directly, with no worker thread, and checks both outlets:
 * the channel shows which events passed, the counting GUI context how many repaints were asked
 * for. The last test checks the options a chat prompt is sent with.
 */
#include <atomic>
#include <string>

#include <gtest/gtest.h>

#include "quorl-chat/chat_generate_request.h"
#include "quorl-chat/engine_worker.h"

namespace quorl {
namespace {

struct CountingGui : GuiContext {
  std::atomic<int> repaints = 0;
  void request_repaint() override { ++repaints; }
};

TEST(WorkerCallbacks, SendEventRepaintsAlsoWhenTheGuiIsGone) {
  auto gui = std::make_shared<CountingGui>();
  auto [tx, rx] = make_channel<WorkerEvent>();
  send_event(tx, gui, WorkerEvent::Status{"one"});
  EXPECT_EQ(gui->repaints, 1);
  EXPECT_EQ(rx.try_recv(), WorkerEvent(WorkerEvent::Status{"one"}));

  { auto gone = std::move(rx); }
  // The receiver died with the scope above, so this event has no reader; the repaint count must
  // still go from 1 to 2.
  send_event(tx, gui, WorkerEvent::Done{});
  EXPECT_EQ(gui->repaints, 2);
}

TEST(WorkerCallbacks, OnTokenPassesPiecesUntilTheStopFlagIsSet) {
  auto gui = std::make_shared<CountingGui>();
  auto [tx, rx] = make_channel<WorkerEvent>();
  std::atomic<bool> stop = false;

  EXPECT_FALSE(on_token(stop, tx, gui, "Hel"));
  EXPECT_EQ(rx.try_recv(), WorkerEvent(WorkerEvent::Token{"Hel"}));
  EXPECT_EQ(gui->repaints, 1);

  stop = true;
  // True asks the caller to stop: "lo" is dropped, leaving the channel empty and the count at 1.
  EXPECT_TRUE(on_token(stop, tx, gui, "lo"));
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));
  EXPECT_EQ(gui->repaints, 1);
}

TEST(WorkerCallbacks, GenerateRequestUsesSinglePrecisionSamplingValues) {
  const GenerateRequest request = chat_generate_request("prompt text");
  Options expected;
  expected.num_predict = 1024;
  expected.temperature = 0.7f;
  expected.top_p = 0.9f;
  EXPECT_EQ(request.options, expected);
  EXPECT_EQ(request.prompt, "prompt text");
  EXPECT_TRUE(request.messages.empty());
}

}  // namespace
}  // namespace quorl
