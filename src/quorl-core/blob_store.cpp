/*
 * Finds, opens and adds blobs whose file names derive from their digests, so a lookup needs no
 * index. open_blob_store makes the folder and the one lock that copies of the store share. Reads
 * go straight to the computed path without taking that lock, while blob_store_put_bytes drives a
 * BlobWriter through start, write and finish.
 */
#include "quorl-core/blob_store.h"

#include <system_error>

#include "quorl-core/blob_writer.h"

namespace quorl {

std::expected<BlobStore, StoreError> open_blob_store(std::filesystem::path dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return std::unexpected(StoreError::from_io(io_error_from_error_code(ec)));
  return BlobStore{std::move(dir), std::make_shared<ReaderWriterLock>()};
}

std::filesystem::path blob_path(const BlobStore& store, const Digest& digest) {
  return store.dir / digest_file_name(digest);
}

bool blob_exists(const BlobStore& store, const Digest& digest) {
  std::error_code ec;
  // A failed status call yields a file type other than regular, so the answer is then false and ec
  // needs no check.
  return std::filesystem::is_regular_file(std::filesystem::status(blob_path(store, digest), ec));
}

std::expected<InputFile, StoreError> open_blob(const BlobStore& store, const Digest& digest) {
  auto file = InputFile::open(blob_path(store, digest));
  if (!file) {
    if (file.error().kind == IoErrorKind::NotFound) {
      return std::unexpected(StoreError::model_not_found(digest_display(digest)));
    }
    return std::unexpected(StoreError::from_io(std::move(file.error())));
  }
  return std::move(*file);
}

std::expected<Digest, StoreError> blob_store_put_bytes(const BlobStore& store,
                                                       std::span<const std::byte> bytes,
                                                       std::optional<Digest> expected) {
  auto writer = BlobWriter::start(store);
  if (!writer) return std::unexpected(std::move(writer.error()));
  if (auto written = writer->write(bytes.data(), bytes.size()); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return writer->finish(std::move(expected));
}

}  // namespace quorl
