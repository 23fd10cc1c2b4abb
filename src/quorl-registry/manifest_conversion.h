// From the marketplace's wire records to the client's own, and from those to the store's.
#pragma once

#include <expected>
#include <vector>

#include "quorl-core/manifest.h"
#include "quorl-registry/registry_error.h"
#include "quorl-registry/remote_manifest.h"
#include "quorl-registry/wire_records.h"

namespace quorl {

// Validates the digest; an invalid one is Marketplace with "invalid digest: " and the store's
// invalid-digest text.
std::expected<RemoteDescriptor, RegistryError> descriptor_from_wire(WireDescriptor wire);

// Each layer in order; the first invalid one ends the conversion with its error.
std::expected<std::vector<RemoteDescriptor>, RegistryError> layers_from_wire(
    std::vector<WireDescriptor> wire);

// The config, then the layers, then the licence ("allowed" and "forbidden" exactly, anything
// else unknown). The config's error wins over the layers'.
std::expected<RemoteManifest, RegistryError> manifest_from_wire(WireManifest wire);

// The store's manifest: schema version 1, no download URLs.
Manifest manifest_for_store(const RemoteManifest& remote);
std::vector<Descriptor> descriptors_for_store(const std::vector<RemoteDescriptor>& layers);

}  // namespace quorl
