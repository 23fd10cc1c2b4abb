// The channel's receiver for the async runtime: it awaits the next value on a single-threaded
// io_context while senders (quorl-platform/channel.h) send from any thread. A send to a channel
// whose receiver is gone is handed back; the receiver's wait ends once every sender is gone and
// the queue is empty.
#pragma once

#include <asio.hpp>

#include <memory>
#include <optional>
#include <utility>

#include "quorl-platform/channel.h"

namespace quorl::runtime {

namespace detail {

// The core of a receiver that awaits: a wake-up cancels the receiver's timer from its executor.
template <class T>
class AwaitableCore final : public channel_detail::Core<T>,
                            public std::enable_shared_from_this<AwaitableCore<T>> {
 public:
  explicit AwaitableCore(asio::any_io_executor executor) : executor(std::move(executor)) {}

  asio::any_io_executor executor;
  asio::steady_timer* waiting = nullptr;  // the receiver's timer while it waits

 protected:
  void wake() override {
    if (waiting == nullptr || wake_posted_) return;
    wake_posted_ = true;
    asio::post(executor, [self = this->shared_from_this()] {
      std::lock_guard lock(self->mutex);
      self->wake_posted_ = false;
      if (self->waiting != nullptr) self->waiting->cancel();
    });
  }
  void forget_waiter() noexcept override { waiting = nullptr; }

 private:
  bool wake_posted_ = false;
};

}  // namespace detail

template <class T>
using ChannelSender = Sender<T>;

template <class T>
class ChannelReceiver {
 public:
  explicit ChannelReceiver(std::shared_ptr<detail::AwaitableCore<T>> core)
      : core_(std::move(core)), timer_(std::make_unique<asio::steady_timer>(core_->executor)) {}
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&&) = delete;
  ~ChannelReceiver() {
    if (core_) core_->close_receiver();
  }

  // The next value, or nothing once every sender is gone and the queue is empty.
  asio::awaitable<std::optional<T>> receive() {
    for (;;) {
      {
        std::lock_guard lock(core_->mutex);
        auto next = core_->take_locked();
        if (next) co_return std::optional<T>(std::move(*next));
        if (next.error() == RecvError::Disconnected) co_return std::nullopt;
        core_->waiting = timer_.get();
      }
      // A wake-up is posted to this (single-threaded) executor, so it cannot run before the wait
      // below has started.
      timer_->expires_at(asio::steady_timer::time_point::max());
      asio::error_code ignored;
      co_await timer_->async_wait(asio::redirect_error(asio::use_awaitable, ignored));
      std::lock_guard lock(core_->mutex);
      core_->waiting = nullptr;
    }
  }

 private:
  std::shared_ptr<detail::AwaitableCore<T>> core_;
  std::unique_ptr<asio::steady_timer> timer_;  // heap-held so that a move keeps its address
};

// A new channel whose receiver runs on `executor`.
template <class T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(asio::any_io_executor executor) {
  auto core = std::make_shared<detail::AwaitableCore<T>>(std::move(executor));
  return {ChannelSender<T>(core), ChannelReceiver<T>(core)};
}

}  // namespace quorl::runtime
