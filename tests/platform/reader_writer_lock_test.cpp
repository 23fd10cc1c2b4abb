/*
 * Checks that two shared holds coexist and keep an exclusive lock waiting on another thread until
 * both are released.
 */
#include "quorl-platform/reader_writer_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

namespace quorl {
namespace {

using namespace std::chrono_literals;

TEST(ReaderWriterLock, SharedHoldsCoexistBlockTheExclusiveOneAndMayEndOnAnotherThread) {
  ReaderWriterLock lock;
  lock.lock_shared();
  lock.lock_shared();
  auto exclusive = std::async(std::launch::async, [&] {
    lock.lock();
    lock.unlock();
  });
  EXPECT_EQ(exclusive.wait_for(50ms), std::future_status::timeout);
  // One shared hold is left after this, so the exclusive lock still has to wait.
  lock.unlock_shared();
  std::thread([&] { lock.unlock_shared(); }).join();
  EXPECT_EQ(exclusive.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace quorl
