// The manifest of a stored model (its config blob, its layer blobs and licence facts) and the
// exact text of the manifest file.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorl-core/digest.h"
#include "quorl-json/json_error.h"
#include "quorl-json/reader.h"
#include "quorl-json/writer.h"

namespace quorl {

// Whether a licence allows commercial use; JSON names "allowed", "forbidden", "unknown".
enum class CommercialUse : std::uint8_t { Allowed, Forbidden, Unknown };

// One blob of a model.
struct Descriptor {
  std::string media_type;  // free form; resolution looks for "model", "gguf", "template", "params"
  Digest digest;
  std::uint64_t size = 0;  // bytes

  bool operator==(const Descriptor&) const = default;
};

struct License {
  std::optional<std::string> spdx;  // SPDX licence identifier
  std::optional<std::string> name;
  CommercialUse commercial_use = CommercialUse::Unknown;

  bool operator==(const License&) const = default;
};

struct Manifest {
  std::uint32_t schema_version = 0;  // the pull writes 1; nothing reads it
  Descriptor config;
  std::vector<Descriptor> layers;  // in manifest order
  std::optional<License> license;

  bool operator==(const Manifest&) const = default;
};

// "allowed", "forbidden" or "unknown".
std::string_view commercial_use_name(CommercialUse use);

// The manifest file's text: pretty JSON with a two-blank indent, keys in declared order, absent
// optional members left out, no line break after the final '}'.
std::string serialize_manifest(const Manifest& manifest);
void serialize_descriptor(json::Writer& writer, const Descriptor& descriptor);
void serialize_license(json::Writer& writer, const License& license);
void write_commercial_use_field(json::Writer& writer, CommercialUse use);
// The key, then the digest's "sha256:" form as a JSON string.
void write_digest_field(json::Writer& writer, std::string_view key, const Digest& digest);

// Reads a whole manifest text (one JSON value, whitespace around it). Keys schemaVersion and
// mediaType are read as schema_version and media_type. The error carries its place.
std::expected<Manifest, json::JsonError> deserialize_manifest(std::string_view text);

// Readers of the manifest's parts, each at the reader's next value.
std::expected<Descriptor, json::JsonError> deserialize_descriptor(json::Reader& reader);
std::expected<std::vector<Descriptor>, json::JsonError> read_descriptor_list(json::Reader& reader);
std::expected<std::optional<License>, json::JsonError> deserialize_optional_license(
    json::Reader& reader);
std::expected<License, json::JsonError> deserialize_license(json::Reader& reader);
// A JSON string naming the variant, or an object whose one member has the name as its key and
// null as its value.
std::expected<CommercialUse, json::JsonError> deserialize_commercial_use(json::Reader& reader);
// A JSON string in "sha256:" or "sha256-" form; else "invalid digest: {}".
std::expected<Digest, json::JsonError> deserialize_digest(json::Reader& reader);

}  // namespace quorl
