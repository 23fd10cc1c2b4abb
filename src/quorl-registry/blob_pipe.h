// Carries a download into a BlobWriter on another thread: the download thread copies its pieces
// into a few large buffers and a writer loop on the blocking pool hands each full buffer to the
// BlobWriter (which hashes and writes it), so receiving and storing overlap while memory stays
// bounded by the buffers, whatever the blob's size.
#pragma once

#include <asio.hpp>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quorl-core/blob_writer.h"
#include "quorl-core/store_error.h"
#include "quorl-registry/registry_api.h"
#include "quorl-registry/task_failure.h"

namespace quorl {

class BlobPipe final : public BlobSink {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{4} << 20;
  static constexpr std::size_t kQueuedBuffers = 3;  // full buffers waiting for the writer

  // Starts the writer loop on the pool; the writer must outlive the pipe.
  BlobPipe(BlobWriter& writer, asio::thread_pool& pool);
  BlobPipe(const BlobPipe&) = delete;
  BlobPipe& operator=(const BlobPipe&) = delete;
  // Cancels (below).
  ~BlobPipe();

  // On the download thread. False once the writer has failed: the download then stops.
  bool write(const char* data, std::size_t size) override;

  // Hands over the last bytes and waits until the writer loop has stored everything or failed.
  // Blocks: call it on a pool thread.
  void close();

  // Stops the writer loop, dropping the bytes not yet written, and waits for it: for a download
  // that failed. Blocks like close().
  void cancel();

  // The first failure of the writer loop, if any: a store error, or an exception it threw.
  const std::optional<StoreError>& store_error() const { return store_error_; }
  const std::optional<runtime::TaskFailure>& fault() const { return fault_; }

 private:
  void run();

  BlobWriter& writer_;
  const std::uint64_t task_id_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::string> full_;    // in order, for the writer
  std::vector<std::string> spare_;  // emptied buffers for reuse
  std::string current_;             // being filled by the download
  bool closing_ = false;            // no more bytes will come
  bool stopping_ = false;           // drop what is queued and end
  bool failed_ = false;
  bool loop_ended_ = false;
  std::optional<StoreError> store_error_;
  std::optional<runtime::TaskFailure> fault_;
};

}  // namespace quorl
