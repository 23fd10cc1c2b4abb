/*
 * Pulls a model into the local store: it resolves the name, polls while the marketplace is still
 * preparing it, fetches the blobs the store lacks, and writes the manifest last. That order means
 * a pull that fails midway writes no manifest, while blobs already stored are skipped by a later
 * pull. Starting, finishing and discarding a blob's writer and writing the manifest run on the
 * blocking pool, and the coroutine awaits each result. Progress goes out along the way, with Done
 * sent only after the manifest is written.
 */
#include "quorl-registry/pull.h"

#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "quorl-core/blob_store.h"
#include "quorl-core/blob_writer.h"
#include "quorl-registry/blob_pipe.h"
#include "quorl-registry/manifest_conversion.h"
#include "quorl-registry/runtime.h"

// GCC 12 pairs asio's coroutine-frame operator delete with the global operator new once it inlines
// a frame's allocation and warns; asio allocates and frees the frame through its own pair.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace quorl {

namespace {

using PullResult = std::expected<void, RegistryError>;

void send_status(const ProgressSender& progress, std::string text) {
  progress.send(PullProgress{PullProgress::Status{std::move(text)}});
}

// Turns a wait in seconds into milliseconds, no longer than the cap; a negative cap counts as 0.
std::chrono::milliseconds poll_wait(std::uint64_t retry_after, std::chrono::milliseconds cap) {
  auto cap_ms =
      static_cast<std::uint64_t>(std::max<std::chrono::milliseconds::rep>(0, cap.count()));
  // Comparing in seconds first keeps retry_after * 1000 from overflowing on a huge value. With a
  // cap of 2500 ms the threshold is 3: a retry_after of 3 gives 2500 ms at once, while 2 goes on
  // to the minimum of 2000 and 2500.
  if (retry_after >= cap_ms / 1000 + 1) {
    return std::chrono::milliseconds(cap_ms);
  }
  return std::min(std::chrono::milliseconds(retry_after * 1000), std::chrono::milliseconds(cap_ms));
}

RegistryError blob_task_failed(const runtime::TaskFailure& failure) {
  return RegistryError::storage("blob write task failed: " +
                                runtime::task_failure_display(failure));
}

// A blob on its way into the store: the writer's temporary file and the pipe that feeds it.
struct BlobPut {
  // Declared before the pipe, so it is destroyed after the pipe that was built on it.
  std::unique_ptr<BlobWriter> writer;
  std::unique_ptr<BlobPipe> pipe;
};

// The end of a blob's write: a store error, the failure of the writing thread, or the digest.
using PutEnd = std::variant<StoreError, runtime::TaskFailure, Digest>;

// Downloads one blob straight into the blob store and verifies it there.
asio::awaitable<PullResult> put_blob(RegistryApi& api, const ModelStore& store,
                                     const RemoteDescriptor& descriptor) {
  // Functions for the pool are named before they are handed over: GCC 12 destroys a lambda
  // temporary with non-trivial captures twice when it stands inside a co_await expression.
  auto start = [blobs = store.blob_store]() { return BlobWriter::start(blobs); };
  // The result has two levels: the outer one fails when the task itself failed, the inner one when
  // the store could not start the blob.
  auto started = co_await runtime::spawn_blocking(std::move(start));
  if (!started) {
    co_return std::unexpected(blob_task_failed(started.error()));
  }
  if (!*started) {
    co_return std::unexpected(RegistryError::storage(store_error_display(started->error())));
  }
  auto executor = co_await asio::this_coro::executor;
  // Shared between this coroutine and the closing task below, so the writer and pipe stay alive
  // for that task whatever happens to the coroutine's frame.
  auto put = std::make_shared<BlobPut>();
  put->writer = std::make_unique<BlobWriter>(std::move(**started));
  put->pipe = std::make_unique<BlobPipe>(
      *put->writer, runtime::blocking_pool(asio::query(executor, asio::execution::context)));

  // The writer is new, so the download starts at offset 0. A failure is not returned yet: the pipe
  // and writer must first be shut down on the pool.
  auto fetched = co_await api.fetch_blob(descriptor, 0, *put->pipe);

  // Drain the pipe, then verify and name the blob, on the pool; after a failed download nothing
  // more is written. The writer's temporary file is removed there too when anything failed.
  const bool download_ok = fetched.has_value();
  auto end_put = [put, download_ok, expected = descriptor.digest]() -> std::optional<PutEnd> {
    if (download_ok) {
      put->pipe->close();
    } else {
      put->pipe->cancel();
    }
    std::optional<PutEnd> end;
    // Faults of the writing side are looked at first, even after a failed download, since they may
    // be what ended it. Only a complete download without such a fault reaches finish. The result
    // stays empty when the download alone failed.
    if (put->pipe->fault()) {
      end = *put->pipe->fault();
    } else if (put->pipe->store_error()) {
      end = *put->pipe->store_error();
    } else if (download_ok) {
      auto finished = put->writer->finish(expected);
      if (finished) {
        end = std::move(*finished);
      } else {
        end = std::move(finished.error());
      }
    }
    // The pipe goes before the writer it was built on.
    put->pipe.reset();
    put->writer.reset();
    return end;
  };
  auto ended = co_await runtime::spawn_blocking(std::move(end_put));
  if (!ended) {
    co_return std::unexpected(blob_task_failed(ended.error()));
  }
  const std::optional<PutEnd>& end = *ended;
  // A Digest matches neither check and falls through to success; an empty end leaves the
  // download's own error to be returned below.
  if (end) {
    if (auto* failure = std::get_if<runtime::TaskFailure>(&*end)) {
      co_return std::unexpected(blob_task_failed(*failure));
    }
    if (auto* error = std::get_if<StoreError>(&*end)) {
      co_return std::unexpected(RegistryError::storage(store_error_display(*error)));
    }
  }
  if (!fetched) {
    co_return std::unexpected(std::move(fetched.error()));
  }
  co_return PullResult{};
}

}  // namespace

std::string stage_label(std::string_view stage) {
  if (stage == "queued" || stage == "fetching_upstream") {
    return "pulling from upstream";
  }
  if (stage == "ingesting") {
    return "importing model";
  }
  if (stage == "evaluating_license") {
    return "evaluating license";
  }
  // An unlisted stage is shown as the marketplace sent it.
  return std::string(stage);
}

asio::awaitable<PullResult> pull_model(RegistryApi& api, std::uint64_t max_polls,
                                       const ModelStore& store, const ModelName& name,
                                       const ProgressSender& progress) {
  co_return co_await pull_model(api, max_polls, store, name, progress, PullSettings{});
}

asio::awaitable<PullResult> pull_model(RegistryApi& api, std::uint64_t max_polls,
                                       const ModelStore& store, const ModelName& name,
                                       const ProgressSender& progress, PullSettings settings) {
  send_status(progress, "pulling manifest");
  auto answer = co_await api.resolve(name);
  if (!answer) {
    co_return std::unexpected(std::move(answer.error()));
  }

  // Counts poll_job calls; the first resolve is not one. With max_polls 3, a Pending answer to the
  // third poll ends the pull, and with 0 the first Pending does.
  std::uint64_t polls = 0;
  std::optional<RemoteManifest> manifest;
  while (!manifest) {
    if (auto* ready = std::get_if<ResolveOutcome::Ready>(&answer->value)) {
      manifest = std::move(ready->manifest);
    } else if (auto* pending = std::get_if<ResolveOutcome::Pending>(&answer->value)) {
      send_status(progress, stage_label(pending->stage));
      if (polls >= max_polls) {
        co_return std::unexpected(RegistryError::port_over_timed_out(model_name_display(name)));
      }
      ++polls;
      if (pending->retry_after > 0) {
        co_await runtime::sleep_for(poll_wait(pending->retry_after, settings.max_poll_wait));
      }
      // Copied out because answer, which owns the pending record, is overwritten by the result of
      // this poll.
      std::string job_id = pending->job_id;
      answer = co_await api.poll_job(job_id);
      if (!answer) {
        co_return std::unexpected(std::move(answer.error()));
      }
    } else if (auto* refused = std::get_if<ResolveOutcome::LicenseRefused>(&answer->value)) {
      co_return std::unexpected(RegistryError::license_forbidden(std::move(refused->message)));
    } else {
      co_return std::unexpected(RegistryError::model_not_found(model_name_display(name)));
    }
  }

  // These pointers lead into manifest, which must not be moved or changed while the loop runs. The
  // config comes first, then the layers in order.
  std::vector<const RemoteDescriptor*> blobs;
  blobs.push_back(&manifest->config);
  for (const RemoteDescriptor& layer : manifest->layers) {
    blobs.push_back(&layer);
  }
  for (const RemoteDescriptor* descriptor : blobs) {
    std::string digest = digest_display(descriptor->digest);
    // Asked just before each download rather than once up front, so blobs stored earlier in this
    // loop are taken into account.
    if (blob_exists(store.blob_store, descriptor->digest)) {
      send_status(progress, "already have " + digest);
      continue;
    }
    progress.send(PullProgress{PullProgress::Blob{digest, descriptor->size, 0}});
    auto stored = co_await put_blob(api, store, *descriptor);
    if (!stored) {
      co_return std::unexpected(std::move(stored.error()));
    }
    progress.send(PullProgress{PullProgress::Blob{digest, descriptor->size, descriptor->size}});
  }

  send_status(progress, "writing manifest");
  // The task holds its own copies of the store, name and converted manifest, so it does not reach
  // into this coroutine's frame from the pool.
  auto write_manifest_task = [store, name, stored = manifest_for_store(*manifest)]() {
    return store_write_manifest(store, name, stored);
  };
  auto written = co_await runtime::spawn_blocking(std::move(write_manifest_task));
  if (!written) {
    co_return std::unexpected(RegistryError::storage(
        "manifest write task failed: " + runtime::task_failure_display(written.error())));
  }
  if (!*written) {
    co_return std::unexpected(RegistryError::storage(store_error_display(written->error())));
  }
  progress.send(PullProgress{PullProgress::Done{}});
  co_return PullResult{};
}

}  // namespace quorl
