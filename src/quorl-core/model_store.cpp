#include "quorl-core/model_store.h"

#include <system_error>

#include "quorl-platform/temp_file.h"

namespace quorl {

std::expected<ModelStore, StoreError> open_model_store(std::filesystem::path root) {
  auto blobs = open_blob_store(root / "blobs");
  if (!blobs) return std::unexpected(std::move(blobs.error()));
  std::filesystem::path manifests = root / "manifests";
  std::error_code ec;
  std::filesystem::create_directories(manifests, ec);
  if (ec) return std::unexpected(StoreError::from_io(io_error_from_error_code(ec)));
  // A pull that a crash cut short leaves its blob's temporary file; one that another process is
  // still writing has a fresh time and stays. The manifests' folders are left alone: there a tag
  // may have any name, a temporary file's too, and what a cut-short manifest write leaves is a few
  // KiB.
  remove_stale_temp_files(blobs->dir);
  return ModelStore{std::move(root), std::move(*blobs), ManifestStore{std::move(manifests)}};
}

std::expected<void, StoreError> store_write_manifest(const ModelStore& store, const ModelName& name,
                                                     const Manifest& manifest) {
  return write_manifest(store.manifest_store, name, manifest);
}

}  // namespace quorl
