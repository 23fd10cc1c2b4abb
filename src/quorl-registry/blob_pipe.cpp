/*
 * Moves bytes from a producer thread to a loop on a pool thread through a bounded queue. write()
 * fills a buffer and queues it when full; run() takes buffers in order, stores them and returns
 * them as spares. One mutex and one condition variable cover the shared state, and close() and
 * cancel() return only after the loop has ended.
 */
#include "quorl-registry/blob_pipe.h"

#include <algorithm>
#include <exception>

namespace quorl {

BlobPipe::BlobPipe(BlobWriter& writer, asio::thread_pool& pool)
    : writer_(writer), task_id_(runtime::next_task_id()) {
  current_.reserve(kBufferSize);
  // Posted from the body, when the members that run() uses are initialised.
  asio::post(pool, [this] { run(); });
}

BlobPipe::~BlobPipe() { cancel(); }

bool BlobPipe::write(const char* data, std::size_t size) {
  while (size > 0) {
    std::size_t take = std::min(size, kBufferSize - current_.size());
    current_.append(data, take);
    data += take;
    size -= take;
    if (current_.size() < kBufferSize) {
      break;
    }
    std::unique_lock lock(mutex_);
    // Holds the producer back while the queue is full; a failure must end the wait too, since the
    // loop then takes nothing more.
    changed_.wait(lock, [this] { return failed_ || full_.size() < kQueuedBuffers; });
    if (failed_) {
      return false;
    }
    full_.push_back(std::move(current_));
    if (spare_.empty()) {
      current_ = std::string();
      current_.reserve(kBufferSize);
    } else {
      current_ = std::move(spare_.back());
      spare_.pop_back();
    }
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  return !failed_;
}

void BlobPipe::close() {
  std::unique_lock lock(mutex_);
  if (!current_.empty() && !failed_) {
    full_.push_back(std::move(current_));
    current_.clear();
  }
  closing_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return loop_ended_; });
}

void BlobPipe::cancel() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  changed_.wait(lock, [this] { return loop_ended_; });
}

void BlobPipe::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return stopping_ || closing_ || !full_.empty(); });
    if (stopping_ || full_.empty()) {
      break;  // stopped, or closed with everything written
    }
    std::string piece = std::move(full_.front());
    full_.pop_front();
    changed_.notify_all();
    // Unlocked while storing, so that the producer can go on queuing.
    lock.unlock();
    std::optional<StoreError> error;
    std::optional<runtime::TaskFailure> fault;
    try {
      auto written = writer_.write(piece.data(), piece.size());
      if (!written) {
        error = std::move(written.error());
      }
    } catch (...) {
      fault = runtime::task_failure_from_exception(task_id_, std::current_exception());
    }
    // Clearing keeps the capacity, so a spare is refilled without a new allocation.
    piece.clear();
    lock.lock();
    if (error || fault) {
      store_error_ = std::move(error);
      fault_ = std::move(fault);
      failed_ = true;
      full_.clear();
      break;
    }
    spare_.push_back(std::move(piece));
  }
  loop_ended_ = true;
  // Notified under the lock, so a waiter cannot return and let the pipe be destroyed while the
  // condition variable is still in use here.
  changed_.notify_all();
}

}  // namespace quorl
