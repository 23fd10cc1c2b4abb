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
  // Writes that a crash cut short leave their temporary files in the blobs folder and in the
  // manifests' folders; one that another process is still writing has a fresh time and stays.
  remove_stale_temp_files(root, TempFileSearch::AllBelow);
  return ModelStore{std::move(root), std::move(*blobs), ManifestStore{std::move(manifests)}};
}

std::expected<void, StoreError> store_write_manifest(const ModelStore& store, const ModelName& name,
                                                     const Manifest& manifest) {
  return write_manifest(store.manifest_store, name, manifest);
}

}  // namespace quorl
