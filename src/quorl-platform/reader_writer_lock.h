// A reader-writer lock whose holds need not be released on the thread that took them, so that a
// hold can travel with the work it guards.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quorl {

class ReaderWriterLock {
 public:
  void lock_shared();
  void unlock_shared();
  void lock();
  void unlock();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t readers_ = 0;
  bool writer_ = false;
};

}  // namespace quorl
