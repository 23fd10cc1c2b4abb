// The content-addressed half of the model store: one file per blob, named by its SHA-256 digest.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "quorl-core/digest.h"
#include "quorl-core/store_error.h"
#include "quorl-platform/input_file.h"
#include "quorl-platform/reader_writer_lock.h"

namespace quorl {

struct BlobStore {
  std::filesystem::path dir;  // the blobs folder
  // Held in shared mode by every blob write from start to end; copies of the store share it.
  std::shared_ptr<ReaderWriterLock> gc_lock;
};

// Creates `dir` with all missing parents (an existing folder is fine) and a new lock.
std::expected<BlobStore, StoreError> open_blob_store(std::filesystem::path dir);

// dir / "sha256-<hex>". Touches no file.
std::filesystem::path blob_path(const BlobStore& store, const Digest& digest);

// True when the blob's path names an existing regular file (links followed); never fails.
bool blob_exists(const BlobStore& store, const Digest& digest);

// Opens the blob for reading; a missing one is ModelNotFound with "sha256:<hex>".
std::expected<InputFile, StoreError> open_blob(const BlobStore& store, const Digest& digest);

// Stores the bytes as a blob, verified against `expected` when given, and returns their digest.
// The bytes go through a temporary file in `dir` that gets the blob's name only when complete,
// flushed and verified; an entry already at that name is left untouched. Every failure removes
// the temporary file.
std::expected<Digest, StoreError> blob_store_put_bytes(const BlobStore& store,
                                                       std::span<const std::byte> bytes,
                                                       std::optional<Digest> expected);

}  // namespace quorl
