/*
 * Keeps each manifest in a file whose path derives from the model name. read_manifest loads and
 * parses the whole text, turning I/O and JSON errors into StoreError. write_manifest fills a
 * temporary file, flushes it and then renames it, and the steps must stay in that order. No lock
 * is taken here.
 */
#include "quorl-core/manifest_store.h"

#include <system_error>

#include "quorl-platform/input_file.h"
#include "quorl-platform/temp_file.h"

namespace quorl {

std::filesystem::path manifest_path(const ManifestStore& store, const ModelName& name) {
  return store.dir / model_name_manifest_path(name);
}

std::expected<Manifest, StoreError> read_manifest(const ManifestStore& store,
                                                  const ModelName& name) {
  auto text = read_file_text(manifest_path(store, name));
  if (!text) {
    // Only a missing file means that the model is not there; a refused permission, for instance,
    // stays an I/O error.
    if (text.error().kind == IoErrorKind::NotFound) {
      return std::unexpected(StoreError::model_not_found(model_name_display(name)));
    }
    return std::unexpected(StoreError::from_io(std::move(text.error())));
  }
  auto manifest = deserialize_manifest(*text);
  if (!manifest) return std::unexpected(StoreError::from_json(manifest.error()));
  return std::move(*manifest);
}

std::expected<void, StoreError> write_manifest(const ManifestStore& store, const ModelName& name,
                                               const Manifest& manifest) {
  const std::filesystem::path path = manifest_path(store, name);
  const std::filesystem::path folder = path.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return std::unexpected(StoreError::from_io(io_error_from_error_code(ec)));

  const std::string text = serialize_manifest(manifest);
  // The temporary file sits in the target's own folder, so the rename stays within one directory.
  // Returning early destroys file and with it the unfinished temporary file.
  auto file = TempFile::create(folder);
  if (!file) return std::unexpected(StoreError::from_io(std::move(file.error())));
  if (auto written = file->write_all(text.data(), text.size()); !written) {
    return std::unexpected(StoreError::from_io(std::move(written.error())));
  }
  // The flush comes first so that the rename does not replace a good manifest with text not yet on
  // disk.
  if (auto flushed = file->flush_to_disk(); !flushed) {
    return std::unexpected(StoreError::from_io(std::move(flushed.error())));
  }
  if (auto moved = file->persist(path); !moved) {
    return std::unexpected(StoreError::from_io(std::move(moved.error())));
  }
  return {};
}

}  // namespace quorl
