#include "quorl-app/pull_job.h"

#include <cmath>
#include <exception>
#include <memory>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "quorl-app/engine_worker.h"

namespace quorl {

std::string megabytes_text(std::uint64_t bytes) {
  // The conversion to double rounds to nearest; so does nearbyint in the default rounding mode,
  // which sends an exact half to the even neighbour.
  const double megabytes = static_cast<double>(bytes) / 1048576.0;
  return std::to_string(static_cast<std::uint64_t>(std::nearbyint(megabytes)));
}

std::string describe_pull_event(const PullProgress& report) {
  struct Describe {
    std::string operator()(const PullProgress::Status& status) const { return status.text; }
    std::string operator()(const PullProgress::Blob& blob) const {
      return "Downloading\u2026 " + megabytes_text(blob.done) + " / " + megabytes_text(blob.total) +
             " MB";
    }
    std::string operator()(const PullProgress::Done&) const { return "Downloaded."; }
  };
  return std::visit(Describe{}, report.value);
}

asio::awaitable<void> forward_pull_progress(ProgressReceiver progress, EventSender events,
                                            WakeUp wake) {
  while (auto report = co_await progress.receive()) {
    send_event(events, wake, WorkerEvent::Status{describe_pull_event(*report)});
  }
}

asio::awaitable<std::expected<void, RegistryError>> pull_job(RegistryClient& client,
                                                             ModelStore& store,
                                                             const ModelName& name,
                                                             const EventSender& events,
                                                             const WakeUp& wake) {
  auto executor = co_await asio::this_coro::executor;
  auto [progress_tx, progress_rx] = make_progress_channel(executor);

  // Signalled once the forwarder has ended, however it ended. Shared with the forwarder's
  // completion, which may outlive this frame only if the runtime is torn down mid-pull.
  struct ForwarderEnd {
    explicit ForwarderEnd(const asio::any_io_executor& executor)
        : timer(executor, asio::steady_timer::time_point::max()) {}
    bool done = false;
    asio::steady_timer timer;
  };
  auto forwarder_end = std::make_shared<ForwarderEnd>(executor);
  asio::co_spawn(executor, forward_pull_progress(std::move(progress_rx), events, wake),
                 [forwarder_end](std::exception_ptr) {
                   forwarder_end->done = true;
                   forwarder_end->timer.cancel();
                 });

  auto result = co_await pull_model(client, pull_job_max_polls, store, name, progress_tx);

  // Closing the channel lets the forwarder pass on what is queued and then end.
  progress_tx.close();
  while (!forwarder_end->done) {
    asio::error_code ignored;
    co_await forwarder_end->timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }
  co_return result;
}

}  // namespace quorl
