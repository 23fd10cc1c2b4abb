/*
 * Pins the channel's contract between sending and receiving threads: values arrive in order,
 * queued ones outlive their senders, and each side learns when the other is gone. A blocking
 * receive ends with nullopt once the queue is empty and no sender is left, so the tests take care
 * over who still holds one.
 */
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorl-platform/channel.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;

TEST(WorkerChannel, DeliversInOrderAcrossThreadsAndEndsWhenSendersAreGone) {
  auto [tx, rx] = make_channel<int>();
  // The sender is moved in, not copied: the thread then owns the only one, and its end closes the
  // channel. A sender left in the test would keep the recv loop below waiting forever.
  std::thread producer([tx = std::move(tx)] {
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(tx.send(i).has_value());
  });
  std::vector<int> got;
  while (auto value = rx.recv()) got.push_back(*value);
  producer.join();
  ASSERT_EQ(got.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(got[i], i);
}

TEST(WorkerChannel, QueuedValuesSurviveTheLastSenderAndThenTheChannelIsClosed) {
  auto [tx, rx] = make_channel<std::string>();
  {
    Sender<std::string> clone = tx;
    ASSERT_TRUE(tx.send("a").has_value());
    ASSERT_TRUE(clone.send("b").has_value());
    // Assigning an empty sender lets go of this one; the clone goes at the end of the scope, with
    // "a" and "b" still queued.
    tx = Sender<std::string>();  // one sender left: the clone
  }
  EXPECT_EQ(rx.try_recv(), "a");
  EXPECT_EQ(rx.recv(), "b");
  EXPECT_EQ(rx.recv(), std::nullopt);
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
}

TEST(WorkerChannel, ReceivesTellEmptyFromClosedAndABlockedReceiveWakes) {
  auto [tx, rx] = make_channel<int>();
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Empty));

  // A copy this time, so the channel stays open after this thread ends and the next step can still
  // use tx.
  std::thread late([tx = tx] {
    std::this_thread::sleep_for(20ms);
    (void)tx.send(7);
  });
  EXPECT_EQ(rx.recv(), 7);
  late.join();

  // Nothing is sent here, so only the close can wake the receive that is waiting.
  std::thread last([tx = std::move(tx)]() mutable {
    std::this_thread::sleep_for(20ms);
    tx.close();
  });
  EXPECT_EQ(rx.recv(), std::nullopt);
  last.join();
  EXPECT_EQ(rx.try_recv(), std::unexpected(RecvError::Disconnected));
}

// Values left in the queue are destroyed after the channel's lock is released: a value whose
// destructor sends on the same channel does not deadlock.
TEST(WorkerChannel, QueuedValuesAreDroppedOutsideTheLock) {
  struct SendsWhenDropped {
    Sender<SendsWhenDropped>* back = nullptr;
    SendsWhenDropped(Sender<SendsWhenDropped>* b) : back(b) {}
    // Clears the source's pointer, so moving a value into the queue leaves one object that will
    // send. The value sent by the destructor carries null, which ends the chain.
    SendsWhenDropped(SendsWhenDropped&& other) noexcept : back(std::exchange(other.back, nullptr)) {}
    ~SendsWhenDropped() {
      if (back) (void)back->send(SendsWhenDropped(nullptr));
    }
  };
  auto [tx, rx] = make_channel<SendsWhenDropped>();
  ASSERT_TRUE(tx.send(SendsWhenDropped(&tx)).has_value());
  { auto gone = std::move(rx); }
  // Getting this far is the main proof, since a deadlock would hang on the scope above.
  EXPECT_TRUE(tx.is_closed());
}

TEST(WorkerChannel, SendAfterTheReceiverIsGoneHandsTheValueBack) {
  auto [tx, rx] = make_channel<std::string>();
  EXPECT_FALSE(tx.is_closed());
  { auto gone = std::move(rx); }
  EXPECT_TRUE(tx.is_closed());
  EXPECT_EQ(tx.send("lost"), std::unexpected(std::string("lost")));
}

}  // namespace
}  // namespace quorl
