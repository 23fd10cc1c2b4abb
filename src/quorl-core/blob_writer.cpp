/*
 * Feeds the same bytes to a SHA-256 state and a temporary file, then names the file after the
 * resulting digest. After start, write may be called repeatedly and finish once. Small pieces
 * collect in the buffer for write_chunk, while large ones take write_chunks_overlapped. A set
 * failure_ marks the writer as unusable: fail and finish_done both set it and release everything,
 * so later calls return before touching the emptied members.
 */
#include "quorl-core/blob_writer.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace quorl {

std::expected<BlobWriter, StoreError> BlobWriter::start(const BlobStore& store) {
  // Value-initialised: the one buffer starts zero-filled.
  auto buffer = std::make_unique<std::byte[]>(kChunkSize);
  // This copy keeps the lock alive even if the caller's store is destroyed before the writer.
  BlobStore held = store;
  if (held.gc_lock) held.gc_lock->lock_shared();
  // No BlobWriter owns the lock yet, so the early returns below have to give it back by hand.
  const auto unlock = [&] {
    if (held.gc_lock) held.gc_lock->unlock_shared();
  };
  auto file = TempFile::create(held.dir);
  if (!file) {
    unlock();
    return std::unexpected(StoreError::from_io(std::move(file.error())));
  }
  auto hash = Sha256::start();
  if (!hash) {
    unlock();
    return std::unexpected(std::move(hash.error()));
  }
  return BlobWriter(std::move(held), std::move(*file), std::move(*hash), std::move(buffer));
}

BlobWriter::BlobWriter(BlobStore store, TempFile file, Sha256 hash,
                       std::unique_ptr<std::byte[]> buffer)
    : store_(std::move(store)),
      file_(std::move(file)),
      hash_(std::move(hash)),
      buffer_(std::move(buffer)) {}

// The source is left without file, hash or failure, so it is fit only for destruction or
// assignment.
BlobWriter::BlobWriter(BlobWriter&& other) noexcept
    : store_(std::move(other.store_)),
      file_(std::exchange(other.file_, std::nullopt)),
      hash_(std::exchange(other.hash_, std::nullopt)),
      buffer_(std::move(other.buffer_)),
      buffered_(std::exchange(other.buffered_, 0)),
      failure_(std::exchange(other.failure_, std::nullopt)) {
  // A set gc_lock is what tells release to unlock; were it kept here, the lock would be released
  // twice.
  other.store_.gc_lock.reset();
}

BlobWriter& BlobWriter::operator=(BlobWriter&& other) noexcept {
  if (this != &other) {
    // This writer's own temporary file and lock must go before the members are overwritten.
    release();
    store_ = std::move(other.store_);
    other.store_.gc_lock.reset();
    file_ = std::exchange(other.file_, std::nullopt);
    hash_ = std::exchange(other.hash_, std::nullopt);
    buffer_ = std::move(other.buffer_);
    buffered_ = std::exchange(other.buffered_, 0);
    failure_ = std::exchange(other.failure_, std::nullopt);
  }
  return *this;
}

BlobWriter::~BlobWriter() { release(); }

// A temporary file still held is removed before the lock is given up. Clearing gc_lock makes a
// second call harmless, as when a failed or finished writer is destroyed.
void BlobWriter::release() {
  file_.reset();  // removes the temporary file unless it was moved into place
  hash_.reset();
  buffer_.reset();
  buffered_ = 0;
  if (store_.gc_lock) {
    store_.gc_lock->unlock_shared();
    store_.gc_lock.reset();
  }
}

// A spent writer answers every further call with this error.
void BlobWriter::finish_done() {
  fail(StoreError::from_io(io_error_custom(IoErrorKind::Other, "blob write already finished")));
}

void BlobWriter::fail(StoreError error) {
  failure_ = std::move(error);
  release();
}

std::expected<void, StoreError> BlobWriter::write_chunk(const std::byte* data, std::size_t size) {
  if (auto hashed = hash_->update(data, size); !hashed) {
    fail(std::move(hashed.error()));
    return std::unexpected(*failure_);
  }
  if (auto written = file_->write_all(data, size); !written) {
    fail(StoreError::from_io(std::move(written.error())));
    return std::unexpected(*failure_);
  }
  return {};
}

// size must be a multiple of kChunkSize, since both loops take full chunks only. The helper
// touches only the file and this thread only the hash, so both see the chunks in order without
// locking.
std::expected<void, StoreError> BlobWriter::write_chunks_overlapped(const std::byte* data,
                                                                    std::size_t size) {
  // The caller's bytes stay in place until this returns, so the helper writes straight from them
  // while this thread hashes the same chunks: no second buffer is needed.
  std::optional<IoError> write_error;
  // Either side sets this to end the other's loop early. Relaxed order is enough, because
  // write_error is read only after the join.
  std::atomic<bool> stop = false;
  const auto write_all_chunks = [&] {
    for (std::size_t done = 0; done < size && !stop.load(std::memory_order_relaxed);
         done += kChunkSize) {
      if (auto written = file_->write_all(data + done, kChunkSize); !written) {
        write_error = std::move(written.error());
        stop = true;
      }
    }
  };
  std::thread helper;
  try {
    helper = std::thread(write_all_chunks);
  } catch (const std::system_error&) {
    write_all_chunks();  // no thread to be had: write first, then hash
  }
  std::optional<StoreError> hash_error;
  for (std::size_t done = 0; done < size && !stop.load(std::memory_order_relaxed);
       done += kChunkSize) {
    if (auto hashed = hash_->update(data + done, kChunkSize); !hashed) {
      hash_error = std::move(hashed.error());
      stop = true;
    }
  }
  // The join must come before any return: the helper uses locals of this call, and destroying a
  // joinable std::thread terminates the program.
  if (helper.joinable()) helper.join();
  if (hash_error) {
    fail(std::move(*hash_error));
    return std::unexpected(*failure_);
  }
  if (write_error) {
    fail(StoreError::from_io(std::move(*write_error)));
    return std::unexpected(*failure_);
  }
  return {};
}

std::expected<void, StoreError> BlobWriter::write(const void* data, std::size_t size) {
  if (failure_) return std::unexpected(*failure_);
  const auto* bytes = static_cast<const std::byte*>(data);
  // Buffered bytes come earlier in the stream, so the direct path needs an empty buffer. For size
  // 4,200,000, whole is 64 * 65,536 = 4,194,304 and the last 5,696 bytes go to the buffer.
  if (buffered_ == 0 && size >= kOverlapMinimum) {
    const std::size_t whole = size / kChunkSize * kChunkSize;
    if (auto written = write_chunks_overlapped(bytes, whole); !written) return written;
    bytes += whole;
    size -= whole;
  }
  while (size > 0) {
    // With 65,000 bytes buffered and 1,000 arriving, piece is 536: the buffer is full and written,
    // and the other 464 bytes start the next chunk.
    const std::size_t piece = std::min(size, kChunkSize - buffered_);
    std::memcpy(buffer_.get() + buffered_, bytes, piece);
    buffered_ += piece;
    bytes += piece;
    size -= piece;
    if (buffered_ == kChunkSize) {
      buffered_ = 0;
      if (auto written = write_chunk(buffer_.get(), kChunkSize); !written) return written;
    }
  }
  return {};
}

std::expected<Digest, StoreError> BlobWriter::finish(std::optional<Digest> expected) {
  if (failure_) return std::unexpected(*failure_);
  // The last chunk may be shorter than kChunkSize. With no input at all this is skipped and the
  // blob is an empty file.
  if (buffered_ > 0) {
    const std::size_t rest = std::exchange(buffered_, 0);
    if (auto written = write_chunk(buffer_.get(), rest); !written) {
      return std::unexpected(written.error());
    }
  }
  // Flushing before the rename keeps the blob's name off content that has not reached the disk.
  if (auto flushed = file_->flush_to_disk(); !flushed) {
    fail(StoreError::from_io(std::move(flushed.error())));
    return std::unexpected(*failure_);
  }
  auto hex = hash_->finish_hex();
  if (!hex) {
    fail(std::move(hex.error()));
    return std::unexpected(*failure_);
  }
  auto digest = digest_from_hex(*hex);
  if (!digest) {
    fail(std::move(digest.error()));
    return std::unexpected(*failure_);
  }
  if (expected && expected->hex() != digest->hex()) {
    fail(StoreError::digest_mismatch(digest_display(*expected), digest_display(*digest)));
    return std::unexpected(*failure_);
  }

  const std::filesystem::path target = blob_path(store_, *digest);
  std::error_code ec;
  // An entry of any type counts, not only a regular file as in blob_exists. file_ is still set
  // here, so finish_done removes the temporary file.
  if (std::filesystem::exists(std::filesystem::status(target, ec))) {
    // Whatever is there already stays as it is.
    finish_done();
    return *digest;
  }
  // Emptying file_ leaves the local as the sole owner, so release has no file to remove after the
  // move.
  TempFile file = std::move(*file_);
  file_.reset();
  if (auto moved = file.persist(target); !moved) {
    fail(StoreError::from_io(std::move(moved.error())));
    return std::unexpected(*failure_);
  }
  finish_done();
  return *digest;
}

}  // namespace quorl
