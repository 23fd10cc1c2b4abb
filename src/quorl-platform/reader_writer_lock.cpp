/*
 * Keeps holds as a reader count and a writer flag; the mutex is held only while these are checked
 * or changed. A waiting writer does not hold back new readers.
 */
#include "quorl-platform/reader_writer_lock.h"

namespace quorl {

void ReaderWriterLock::lock_shared() {
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [&] { return !writer_; });
  ++readers_;
}

void ReaderWriterLock::unlock_shared() {
  std::lock_guard guard(mutex_);
  if (--readers_ == 0) changed_.notify_all();
}

void ReaderWriterLock::lock() {
  std::unique_lock guard(mutex_);
  changed_.wait(guard, [&] { return !writer_ && readers_ == 0; });
  writer_ = true;
}

void ReaderWriterLock::unlock() {
  std::lock_guard guard(mutex_);
  writer_ = false;
  changed_.notify_all();
}

}  // namespace quorl
