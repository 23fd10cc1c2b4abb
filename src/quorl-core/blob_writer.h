// A blob write fed piece by piece: the bytes are hashed and written chunk by chunk through one
// 64 KiB buffer into a temporary file of the blob store, which gets the blob's name in finish().
#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>

#include "quorl-core/blob_store.h"
#include "quorl-core/digest.h"
#include "quorl-core/sha256.h"
#include "quorl-core/store_error.h"
#include "quorl-platform/temp_file.h"

namespace quorl {

class BlobWriter {
 public:
  static constexpr std::size_t kChunkSize = 65536;
  // A piece this large that arrives with the buffer empty is hashed and written chunk by chunk
  // straight from the caller's memory, the writing on a helper thread beside the hashing.
  static constexpr std::size_t kOverlapMinimum = std::size_t{4} << 20;

  // Takes the store's lock in shared mode and creates the temporary file.
  static std::expected<BlobWriter, StoreError> start(const BlobStore& store);

  BlobWriter(BlobWriter&& other) noexcept;
  BlobWriter& operator=(BlobWriter&& other) noexcept;
  BlobWriter(const BlobWriter&) = delete;
  BlobWriter& operator=(const BlobWriter&) = delete;
  // Removes the temporary file unless finish() moved it into place; releases the lock.
  ~BlobWriter();

  // Adds bytes, any amount at a time. After a failure the temporary file is gone and every further
  // call gives the same error.
  std::expected<void, StoreError> write(const void* data, std::size_t size);

  // Flushes the file, checks the digest against `expected`, and moves the file to the blob's name
  // unless an entry is there already. The writer is spent afterwards.
  std::expected<Digest, StoreError> finish(std::optional<Digest> expected);

 private:
  BlobWriter(BlobStore store, TempFile file, Sha256 hash, std::unique_ptr<std::byte[]> buffer);
  std::expected<void, StoreError> write_chunk(const std::byte* data, std::size_t size);
  std::expected<void, StoreError> write_chunks_overlapped(const std::byte* data, std::size_t size);
  void fail(StoreError error);
  void finish_done();
  void release();

  BlobStore store_;  // its lock is held in shared mode while store_.gc_lock is set
  std::optional<TempFile> file_;
  std::optional<Sha256> hash_;
  std::unique_ptr<std::byte[]> buffer_;
  std::size_t buffered_ = 0;
  std::optional<StoreError> failure_;
};

}  // namespace quorl
