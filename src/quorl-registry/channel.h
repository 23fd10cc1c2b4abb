// An unbounded first-in-first-out channel for the async runtime: sends never wait, a send to a
// channel whose receiver is gone is dropped, and the receiver awaits the next value until every
// sender is gone and the queue is empty. The receiver lives on a single-threaded io_context;
// senders may be on any thread.
#pragma once

#include <asio.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quorl::runtime {

namespace detail {

template <class T>
struct ChannelState {
  explicit ChannelState(asio::any_io_executor executor) : executor(std::move(executor)) {}

  // Wakes a receiver that waits; called with the mutex held.
  void wake(const std::shared_ptr<ChannelState>& self) {
    if (waiting == nullptr || wake_posted) {
      return;
    }
    wake_posted = true;
    asio::post(executor, [self] {
      std::lock_guard lock(self->mutex);
      self->wake_posted = false;
      if (self->waiting != nullptr) {
        self->waiting->cancel();
      }
    });
  }

  std::mutex mutex;
  asio::any_io_executor executor;
  std::deque<T> queue;
  std::size_t senders = 1;
  bool receiver_alive = true;
  asio::steady_timer* waiting = nullptr;  // the receiver's timer while it waits
  bool wake_posted = false;
};

}  // namespace detail

template <class T>
class ChannelSender;
template <class T>
class ChannelReceiver;
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(asio::any_io_executor executor);

template <class T>
class ChannelSender {
 public:
  ChannelSender(const ChannelSender& other) : state_(other.state_) { add_share(); }
  ChannelSender(ChannelSender&& other) noexcept : state_(std::move(other.state_)) {}
  ChannelSender& operator=(ChannelSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~ChannelSender() { close(); }

  // Queues the value; false (the value dropped) when the receiver is gone or this sender was
  // closed. Never waits.
  bool send(T value) const {
    if (!state_) {
      return false;
    }
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) {
      return false;
    }
    state_->queue.push_back(std::move(value));
    state_->wake(state_);
    return true;
  }

  // Gives up this sender's share of the channel; the channel closes when the last share goes.
  void close() {
    if (!state_) {
      return;
    }
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) {
        state_->wake(state_);
      }
    }
    state_.reset();
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel<T>(
      asio::any_io_executor executor);

  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}

  void add_share() {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class ChannelReceiver {
 public:
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&&) = delete;
  ~ChannelReceiver() {
    if (!state_) {
      return;
    }
    std::lock_guard lock(state_->mutex);
    state_->receiver_alive = false;
    state_->waiting = nullptr;
    state_->queue.clear();
  }

  // The next value, or nothing once every sender is gone and the queue is empty.
  asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      {
        std::lock_guard lock(state_->mutex);
        if (!state_->queue.empty()) {
          T value = std::move(state_->queue.front());
          state_->queue.pop_front();
          co_return std::optional<T>(std::move(value));
        }
        if (state_->senders == 0) {
          co_return std::nullopt;
        }
        state_->waiting = timer_.get();
      }
      // A wake-up is posted to this (single-threaded) executor, so it cannot run before the wait
      // below has started.
      timer_->expires_at(asio::steady_timer::time_point::max());
      asio::error_code ignored;
      co_await timer_->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      std::lock_guard lock(state_->mutex);
      state_->waiting = nullptr;
    }
  }

  // The next value if one is queued, without waiting.
  std::optional<T> try_receive() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) {
      return std::nullopt;
    }
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

 private:
  friend std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel<T>(
      asio::any_io_executor executor);

  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)), timer_(std::make_unique<asio::steady_timer>(state_->executor)) {}

  std::shared_ptr<detail::ChannelState<T>> state_;
  std::unique_ptr<asio::steady_timer> timer_;  // heap-held so that a move keeps its address
};

// A new channel whose receiver runs on `executor`.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(asio::any_io_executor executor) {
  auto state = std::make_shared<detail::ChannelState<T>>(std::move(executor));
  return {ChannelSender<T>(state), ChannelReceiver<T>(state)};
}

}  // namespace quorl::runtime
