// One manifest file per model reference under the manifests folder.
#pragma once

#include <expected>
#include <filesystem>

#include "quorl-core/manifest.h"
#include "quorl-core/model_name.h"
#include "quorl-core/store_error.h"

namespace quorl {

struct ManifestStore {
  std::filesystem::path dir;  // the manifests folder
};

// dir / host / namespace / model / tag.
std::filesystem::path manifest_path(const ManifestStore& store, const ModelName& name);

// A missing file is ModelNotFound with the reference's display text; a file that cannot be read or
// is not UTF-8 is Io; one that is not a Manifest is Serialization.
std::expected<Manifest, StoreError> read_manifest(const ManifestStore& store,
                                                  const ModelName& name);

// Writes the manifest through a temporary file in the model's folder (created when missing) and
// renames it over any manifest there, so that a reader sees the old one or the new one whole.
std::expected<void, StoreError> write_manifest(const ManifestStore& store, const ModelName& name,
                                               const Manifest& manifest);

}  // namespace quorl
