// The records that the marketplace API answers with, read (never written) by the JSON layer's
// record rules: object or array form, unknown keys skipped, duplicates and missing required keys
// refused, errors with line and column.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorl-json/json_error.h"
#include "quorl-json/reader.h"

namespace quorl {

struct WireDescriptor {
  std::string media_type;
  std::string digest;  // as the marketplace writes it; validated when converted
  std::uint64_t size = 0;
  std::string url;  // empty: none given

  bool operator==(const WireDescriptor&) const = default;
};

struct WireLicense {
  std::optional<std::string> spdx;
  std::optional<std::string> name;
  std::string commercial_use;  // free form

  bool operator==(const WireLicense&) const = default;
};

struct WireManifest {
  WireDescriptor config;
  std::vector<WireDescriptor> layers;
  std::optional<WireLicense> license;

  bool operator==(const WireManifest&) const = default;
};

// The answer to a resolution or a job poll.
struct WireResolve {
  std::optional<WireManifest> manifest;
  std::optional<std::string> job_id;
  std::optional<std::uint64_t> retry_after;  // seconds
  std::optional<std::string> stage;

  bool operator==(const WireResolve&) const = default;
};

struct WireMintUrl {
  std::string url;

  bool operator==(const WireMintUrl&) const = default;
};

struct WireErrorBody {
  std::string message;

  bool operator==(const WireErrorBody&) const = default;
};

struct WireError {
  WireErrorBody error;

  bool operator==(const WireError&) const = default;
};

// Whole answer bodies: one JSON value with only whitespace around it.
std::expected<WireResolve, json::JsonError> deserialize_wire_resolve(std::string_view body);
std::expected<WireMintUrl, json::JsonError> deserialize_wire_mint_url(std::string_view body);
std::expected<WireError, json::JsonError> deserialize_wire_error(std::string_view body);

// Nested values, read where the reader stands.
std::expected<std::optional<WireManifest>, json::JsonError> deserialize_optional_wire_manifest(
    json::Reader& reader);
std::expected<WireManifest, json::JsonError> deserialize_wire_manifest(json::Reader& reader);
std::expected<WireDescriptor, json::JsonError> deserialize_wire_descriptor(json::Reader& reader);
std::expected<std::optional<WireLicense>, json::JsonError> deserialize_optional_wire_license(
    json::Reader& reader);
std::expected<WireLicense, json::JsonError> deserialize_wire_license(json::Reader& reader);
std::expected<WireErrorBody, json::JsonError> deserialize_wire_error_body(json::Reader& reader);

}  // namespace quorl
