// The async runtime: a single-threaded asio::io_context that runs coroutines, with a blocking
// pool (an asio::thread_pool attached to the context) for work that must not run on its thread.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstddef>
#include <exception>
#include <expected>
#include <optional>
#include <type_traits>
#include <utility>

#include "quorl-registry/task_failure.h"

namespace quorl::runtime {

inline constexpr std::size_t blocking_pool_threads = 4;

// The blocking pool of an execution context, created on first use and joined when the context
// shuts down (before its handlers are destroyed).
class BlockingPool final : public asio::execution_context::service {
 public:
  using key_type = BlockingPool;
  static inline asio::execution_context::id id;

  explicit BlockingPool(asio::execution_context& context)
      : asio::execution_context::service(context), pool_(blocking_pool_threads) {}

  asio::thread_pool& pool() { return pool_; }

 private:
  void shutdown() override {
    pool_.stop();
    pool_.join();
  }

  asio::thread_pool pool_;
};

inline asio::thread_pool& blocking_pool(asio::execution_context& context) {
  return asio::use_service<BlockingPool>(context).pool();
}

template <class R>
using TaskResult = std::expected<R, TaskFailure>;

namespace detail {

// One job on the pool. Its completion is posted back to the awaiting coroutine's executor, which
// it keeps busy (outstanding work) until then; dropped unrun (the pool stopped), it completes as
// cancelled.
template <class R, class F, class Handler>
class BlockingTask {
 public:
  BlockingTask(std::uint64_t id, F function, Handler handler)
      : id_(id),
        function_(std::move(function)),
        work_(asio::prefer(asio::get_associated_executor(handler),
                           asio::execution::outstanding_work.tracked)),
        handler_(std::move(handler)) {}

  BlockingTask(BlockingTask&& other) noexcept
      : id_(other.id_),
        function_(std::move(other.function_)),
        work_(std::move(other.work_)),
        handler_(std::exchange(other.handler_, std::nullopt)) {}
  BlockingTask& operator=(BlockingTask&&) = delete;

  ~BlockingTask() {
    if (handler_) {
      complete(std::unexpected(TaskFailure{TaskFailure::Kind::Cancelled, id_, std::nullopt}));
    }
  }

  void operator()() {
    TaskResult<R> result = run();
    complete(std::move(result));
  }

 private:
  TaskResult<R> run() {
    try {
      if constexpr (std::is_void_v<R>) {
        function_();
        return {};
      } else {
        return function_();
      }
    } catch (...) {
      return std::unexpected(task_failure_from_exception(id_, std::current_exception()));
    }
  }

  void complete(TaskResult<R> result) {
    Handler handler = std::move(*handler_);
    handler_.reset();
    asio::post(work_, [handler = std::move(handler), result = std::move(result)]() mutable {
      std::move(handler)(std::move(result));
    });
  }

  std::uint64_t id_;
  F function_;
  std::decay_t<decltype(asio::prefer(std::declval<asio::associated_executor_t<Handler>>(),
                                     asio::execution::outstanding_work.tracked))>
      work_;
  std::optional<Handler> handler_;
};

}  // namespace detail

// Runs `function` on the blocking pool of the awaiting coroutine's execution context and gives
// its result, or the TaskFailure when it threw or was dropped unrun.
template <class F>
auto spawn_blocking(F function) -> asio::awaitable<TaskResult<std::invoke_result_t<F&>>> {
  using R = std::invoke_result_t<F&>;
  auto executor = co_await asio::this_coro::executor;
  asio::thread_pool& pool = blocking_pool(asio::query(executor, asio::execution::context));
  const std::uint64_t id = next_task_id();
  co_return co_await asio::async_initiate<decltype(asio::use_awaitable), void(TaskResult<R>)>(
      [&pool, id, &function](auto handler) {
        using Task = detail::BlockingTask<R, F, decltype(handler)>;
        asio::post(pool, Task(id, std::move(function), std::move(handler)));
      },
      asio::use_awaitable);
}

// Waits on the awaiting coroutine's timer.
inline asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::use_awaitable);
}

// Runs `task` on `context` until the task and everything it started has ended, on the calling
// thread, and gives its result. An exception escaping the task is rethrown here.
template <class T>
T block_on(asio::io_context& context, asio::awaitable<T> task) {
  std::optional<T> result;
  std::exception_ptr fault;
  asio::co_spawn(
      context, [&]() -> asio::awaitable<void> { result.emplace(co_await std::move(task)); },
      [&](std::exception_ptr error) { fault = error; });
  context.restart();
  context.run();
  if (fault) {
    std::rethrow_exception(fault);
  }
  return std::move(*result);
}

}  // namespace quorl::runtime
