// The model store on disk: a blob store and a manifest store under one root folder.
#pragma once

#include <expected>
#include <filesystem>

#include "quorl-core/blob_store.h"
#include "quorl-core/manifest.h"
#include "quorl-core/manifest_store.h"
#include "quorl-core/model_name.h"
#include "quorl-core/store_error.h"

namespace quorl {

struct ModelStore {
  std::filesystem::path root;
  BlobStore blob_store;          // root / "blobs"
  ManifestStore manifest_store;  // root / "manifests"
};

// Creates root/blobs and root/manifests with all missing parents; reads no file. A blobs folder
// made before a failure stays.
std::expected<ModelStore, StoreError> open_model_store(std::filesystem::path root);

// write_manifest on the store's manifest store.
std::expected<void, StoreError> store_write_manifest(const ModelStore& store, const ModelName& name,
                                                     const Manifest& manifest);

}  // namespace quorl
