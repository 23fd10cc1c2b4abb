// The marketplace as the pull sees it: three awaitable operations.
#pragma once

#include <asio.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>

#include "quorl-core/model_name.h"
#include "quorl-registry/registry_error.h"
#include "quorl-registry/remote_manifest.h"

namespace quorl {

// Takes a blob's bytes as they arrive, in order, on the thread that runs the download (a
// blocking-pool thread). Returning false stops the download.
class BlobSink {
 public:
  virtual ~BlobSink() = default;
  virtual bool write(const char* data, std::size_t size) = 0;
};

// Each operation borrows the implementation and its arguments until its result is there; nothing
// is sent before the caller first awaits it. Callers await one operation at a time.
class RegistryApi {
 public:
  virtual ~RegistryApi() = default;

  // Asks for the manifest of the model that the name names.
  virtual asio::awaitable<std::expected<ResolveOutcome, RegistryError>> resolve(
      const ModelName& name) = 0;

  // Asks after the import job that an earlier Pending outcome named.
  virtual asio::awaitable<std::expected<ResolveOutcome, RegistryError>> poll_job(
      const std::string& job_id) = 0;

  // Streams the blob's bytes from `offset` on into the sink.
  virtual asio::awaitable<std::expected<void, RegistryError>> fetch_blob(
      const RemoteDescriptor& descriptor, std::uint64_t offset, BlobSink& sink) = 0;
};

}  // namespace quorl
