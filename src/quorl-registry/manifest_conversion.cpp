/*
 * Converts manifest data in two steps, from wire records to the client's records and from those to
 * the store's. The first step takes its input by value and moves the strings out, parsing each
 * digest on the way, so it can fail; the second copies records that already hold parsed digests
 * and has no error to return.
 */
#include "quorl-registry/manifest_conversion.h"

#include <utility>

namespace quorl {

namespace {

// The match is exact: "Allowed" with a capital letter gives Unknown, so unfamiliar text never
// counts as permission.
CommercialUse commercial_use_from_wire(const std::string& text) {
  if (text == "allowed") {
    return CommercialUse::Allowed;
  }
  if (text == "forbidden") {
    return CommercialUse::Forbidden;
  }
  return CommercialUse::Unknown;
}

// The download URL is dropped here; media type, digest and size are kept.
Descriptor descriptor_for_store(const RemoteDescriptor& remote) {
  return Descriptor{remote.media_type, remote.digest, remote.size};
}

}  // namespace

std::expected<RemoteDescriptor, RegistryError> descriptor_from_wire(WireDescriptor wire) {
  auto digest = parse_digest(wire.digest);
  if (!digest) {
    return std::unexpected(
        RegistryError::marketplace("invalid digest: " + store_error_display(digest.error())));
  }
  return RemoteDescriptor{std::move(wire.media_type), std::move(*digest), std::move(wire.url),
                          wire.size};
}

std::expected<std::vector<RemoteDescriptor>, RegistryError> layers_from_wire(
    std::vector<WireDescriptor> wire) {
  std::vector<RemoteDescriptor> layers;
  layers.reserve(wire.size());
  for (WireDescriptor& layer : wire) {
    auto converted = descriptor_from_wire(std::move(layer));
    if (!converted) {
      // Layers converted so far are discarded with the vector, so a caller never sees a partial
      // list.
      return std::unexpected(std::move(converted.error()));
    }
    layers.push_back(std::move(*converted));
  }
  return layers;
}

std::expected<RemoteManifest, RegistryError> manifest_from_wire(WireManifest wire) {
  auto config = descriptor_from_wire(std::move(wire.config));
  if (!config) {
    return std::unexpected(std::move(config.error()));
  }
  auto layers = layers_from_wire(std::move(wire.layers));
  if (!layers) {
    return std::unexpected(std::move(layers.error()));
  }
  // A manifest without a licence keeps it absent, which differs from a licence whose commercial
  // use is Unknown.
  std::optional<License> license;
  if (wire.license) {
    license = License{std::move(wire.license->spdx), std::move(wire.license->name),
                      commercial_use_from_wire(wire.license->commercial_use)};
  }
  return RemoteManifest{std::move(*config), std::move(*layers), std::move(license)};
}

std::vector<Descriptor> descriptors_for_store(const std::vector<RemoteDescriptor>& layers) {
  std::vector<Descriptor> out;
  out.reserve(layers.size());
  for (const RemoteDescriptor& layer : layers) {
    out.push_back(descriptor_for_store(layer));
  }
  return out;
}

Manifest manifest_for_store(const RemoteManifest& remote) {
  Manifest manifest;
  manifest.schema_version = 1;
  manifest.config = descriptor_for_store(remote.config);
  manifest.layers = descriptors_for_store(remote.layers);
  manifest.license = remote.license;
  return manifest;
}

}  // namespace quorl
