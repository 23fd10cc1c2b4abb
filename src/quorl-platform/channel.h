// An unbounded first-in-first-out channel between threads.
//
// One queue core holds what both ends share; a receiver decides how it waits for the next value:
// `Receiver<T>` (from `make_channel<T>()`) blocks its thread, the runtime's receiver
// (quorl-registry/channel.h) awaits on an io_context. Senders are the same for both: copyable
// (every copy is one more sending end), and a send never waits. The channel is closed for the
// receiver once every sender is gone and everything queued has been taken; it is closed for the
// senders once the receiver is gone, and a send then hands the value back as a failure. Values
// still queued when the receiver goes are destroyed outside the channel's lock.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorl {

// Why a receive gave no value.
enum class RecvError {
  Empty,         // nothing queued, senders still exist
  Disconnected,  // nothing queued and every sender is gone
};

namespace channel_detail {

// The queue and the ends' bookkeeping. `wake` tells a waiting receiver that a value arrived or
// the last sender left; it is called with `mutex` held.
template <typename T>
class Core {
 public:
  virtual ~Core() = default;

  std::expected<void, T> push(T value) {
    std::lock_guard lock(mutex);
    if (!receiver_alive) return std::unexpected(std::move(value));
    queue.push_back(std::move(value));
    wake();
    return {};
  }

  void add_sender() {
    std::lock_guard lock(mutex);
    ++senders;
  }

  void remove_sender() {
    std::lock_guard lock(mutex);
    if (--senders == 0) wake();
  }

  bool receiver_gone() {
    std::lock_guard lock(mutex);
    return !receiver_alive;
  }

  // With `mutex` held: the next value, or why there is none.
  std::expected<T, RecvError> take_locked() {
    if (queue.empty()) {
      return std::unexpected(senders == 0 ? RecvError::Disconnected : RecvError::Empty);
    }
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }

  std::expected<T, RecvError> try_take() {
    std::lock_guard lock(mutex);
    return take_locked();
  }

  // The receiver leaves: later sends fail, and what was queued is dropped outside the lock.
  void close_receiver() noexcept {
    std::deque<T> dropped;
    std::lock_guard lock(mutex);
    receiver_alive = false;
    dropped.swap(queue);
    forget_waiter();
    // `dropped` is destroyed after `lock` is released (reverse order of declaration).
  }

  std::mutex mutex;

 protected:
  virtual void wake() = 0;
  // With `mutex` held: the receiver is gone, so nothing may wake it any more.
  virtual void forget_waiter() noexcept {}

 private:
  std::deque<T> queue;
  std::size_t senders = 0;
  bool receiver_alive = true;
};

// The core of a receiver that blocks its thread.
template <typename T>
class BlockingCore final : public Core<T> {
 public:
  std::condition_variable ready;

 protected:
  void wake() override { ready.notify_one(); }
};

}  // namespace channel_detail

template <typename T>
class Sender {
 public:
  Sender() = default;
  explicit Sender(std::shared_ptr<channel_detail::Core<T>> core) : core_(std::move(core)) {
    if (core_) core_->add_sender();
  }
  Sender(const Sender& other) : Sender(other.core_) {}
  Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(core_, other.core_);
    return *this;
  }
  ~Sender() { close(); }

  // Queues the value. When the receiver is gone (or this sender is empty or closed) the value
  // comes back in the error.
  std::expected<void, T> send(T value) const {
    if (!core_) return std::unexpected(std::move(value));
    return core_->push(std::move(value));
  }

  // True once the receiving end is gone: nothing sent from now on is ever read.
  bool is_closed() const { return !core_ || core_->receiver_gone(); }

  // Gives up this sender's share of the channel; the channel closes when the last share goes.
  void close() noexcept {
    if (!core_) return;
    core_->remove_sender();
    core_.reset();
  }

 private:
  std::shared_ptr<channel_detail::Core<T>> core_;
};

// The receiving end that blocks its thread while it waits.
template <typename T>
class Receiver {
 public:
  Receiver() = default;
  explicit Receiver(std::shared_ptr<channel_detail::BlockingCore<T>> core)
      : core_(std::move(core)) {}
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      core_ = std::move(other.core_);
    }
    return *this;
  }
  ~Receiver() { close(); }

  // Waits for the next value; nothing once every sender is gone and the queue is empty.
  std::optional<T> recv() {
    if (!core_) return std::nullopt;
    std::unique_lock lock(core_->mutex);
    for (;;) {
      auto next = core_->take_locked();
      if (next) return std::move(*next);
      if (next.error() == RecvError::Disconnected) return std::nullopt;
      core_->ready.wait(lock);
    }
  }

  // Takes the next value without waiting.
  std::expected<T, RecvError> try_recv() {
    if (!core_) return std::unexpected(RecvError::Disconnected);
    return core_->try_take();
  }

 private:
  void close() noexcept {
    if (!core_) return;
    core_->close_receiver();
    core_.reset();
  }

  std::shared_ptr<channel_detail::BlockingCore<T>> core_;
};

template <typename T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto core = std::make_shared<channel_detail::BlockingCore<T>>();
  return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace quorl
