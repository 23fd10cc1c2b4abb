/*
 * Reads the marketplace's JSON answers into wire structs by way of constant tables. Each table row
 * ties a JSON key to a struct member, the reader for its value and a presence rule; a record joins
 * the rows with the texts that describe the struct. The body-level functions hand json::parse a
 * small reader bound to one record, while nested structs are read by the Reader-level functions,
 * which the tables of the enclosing structs name.
 */
#include "quorl-registry/wire_records.h"

#include "quorl-json/document.h"
#include "quorl-json/record.h"
#include "quorl-json/typed_readers.h"

namespace quorl {

namespace {

using json::Field;
using json::Presence;
using json::Record;
using json::store;

// The number in a record's "with N elements" text equals its row count, 4 here, so adding or
// removing a row means changing that text too. `url` is the one row not Required, in keeping with
// RemoteDescriptor, where an empty URL means that one is minted.
constexpr Field<WireDescriptor> descriptor_fields[] = {
    {"media_type", {}, Presence::Required, store<&WireDescriptor::media_type, json::read_string>},
    {"digest", {}, Presence::Required, store<&WireDescriptor::digest, json::read_string>},
    {"size", {}, Presence::Required, store<&WireDescriptor::size, json::read_u64>},
    {"url", {}, Presence::Defaulted, store<&WireDescriptor::url, json::read_string>},
};
constexpr Record<WireDescriptor> descriptor_record{
    "struct WireDescriptor", "struct WireDescriptor with 4 elements", descriptor_fields};

constexpr Field<WireLicense> license_fields[] = {
    {"spdx", {}, Presence::Optional, store<&WireLicense::spdx, json::read_string>},
    {"name", {}, Presence::Optional, store<&WireLicense::name, json::read_string>},
    {"commercial_use",
     {},
     Presence::Defaulted,
     store<&WireLicense::commercial_use, json::read_string>},
};
constexpr Record<WireLicense> license_record{"struct WireLicense", "", license_fields};

// The rows name deserialize functions that are defined further down and lead back to the tables
// above. A manifest with a config and two layers therefore goes through
// deserialize_wire_descriptor three times.
constexpr Field<WireManifest> manifest_fields[] = {
    {"config", {}, Presence::Required, store<&WireManifest::config, deserialize_wire_descriptor>},
    {"layers",
     {},
     Presence::Defaulted,
     store<&WireManifest::layers, json::read_list<deserialize_wire_descriptor>>},
    {"license", {}, Presence::Optional, store<&WireManifest::license, deserialize_wire_license>},
};
constexpr Record<WireManifest> manifest_record{
    "struct WireManifest", "struct WireManifest with 3 elements", manifest_fields};

// One struct covers both a ready answer (`manifest`) and a pending one (`job_id`, `retry_after`,
// `stage`). Every row is Optional, so this table does not tell the two apart; whoever uses the
// parsed struct has to look at which members are set.
constexpr Field<WireResolve> resolve_fields[] = {
    {"manifest", {}, Presence::Optional, store<&WireResolve::manifest, deserialize_wire_manifest>},
    {"job_id", {}, Presence::Optional, store<&WireResolve::job_id, json::read_string>},
    {"retry_after", {}, Presence::Optional, store<&WireResolve::retry_after, json::read_u64>},
    {"stage", {}, Presence::Optional, store<&WireResolve::stage, json::read_string>},
};
constexpr Record<WireResolve> resolve_record{"struct WireResolve", "", resolve_fields};

constexpr Field<WireMintUrl> mint_url_fields[] = {
    {"url", {}, Presence::Required, store<&WireMintUrl::url, json::read_string>},
};
constexpr Record<WireMintUrl> mint_url_record{"struct WireMintUrl",
                                              "struct WireMintUrl with 1 element", mint_url_fields};

constexpr Field<WireErrorBody> error_body_fields[] = {
    {"message", {}, Presence::Defaulted, store<&WireErrorBody::message, json::read_string>},
};
constexpr Record<WireErrorBody> error_body_record{"struct WireErrorBody", "", error_body_fields};

// The message sits one level down: {"error": {"message": "x"}} runs through this record, then
// through error_body_record, and ends as "x" in the inner struct. The outer key is Required, the
// inner one Defaulted.
constexpr Field<WireError> error_fields[] = {
    {"error", {}, Presence::Required, store<&WireError::error, deserialize_wire_error_body>},
};
constexpr Record<WireError> error_record{"struct WireError", "struct WireError with 1 element",
                                         error_fields};

// These three adapters give json::parse a plain function of a Reader, with the record already
// chosen.
std::expected<WireResolve, json::JsonError> read_wire_resolve(json::Reader& reader) {
  return json::read_record(reader, resolve_record);
}
std::expected<WireMintUrl, json::JsonError> read_wire_mint_url(json::Reader& reader) {
  return json::read_record(reader, mint_url_record);
}
std::expected<WireError, json::JsonError> read_wire_error(json::Reader& reader) {
  return json::read_record(reader, error_record);
}

}  // namespace

std::expected<WireResolve, json::JsonError> deserialize_wire_resolve(std::string_view body) {
  return json::parse(body, read_wire_resolve);
}

std::expected<WireMintUrl, json::JsonError> deserialize_wire_mint_url(std::string_view body) {
  return json::parse(body, read_wire_mint_url);
}

std::expected<WireError, json::JsonError> deserialize_wire_error(std::string_view body) {
  return json::parse(body, read_wire_error);
}

// For a caller already holding a Reader that wants the optional itself; the resolve table instead
// names the plain manifest reader and marks its row Optional.
std::expected<std::optional<WireManifest>, json::JsonError> deserialize_optional_wire_manifest(
    json::Reader& reader) {
  return json::read_optional<deserialize_wire_manifest>(reader);
}

// Shared by the resolve table and the optional reader above, so a change to manifest_record
// reaches both.
std::expected<WireManifest, json::JsonError> deserialize_wire_manifest(json::Reader& reader) {
  return json::read_record(reader, manifest_record);
}

std::expected<WireDescriptor, json::JsonError> deserialize_wire_descriptor(json::Reader& reader) {
  return json::read_record(reader, descriptor_record);
}

std::expected<std::optional<WireLicense>, json::JsonError> deserialize_optional_wire_license(
    json::Reader& reader) {
  return json::read_optional<deserialize_wire_license>(reader);
}

std::expected<WireLicense, json::JsonError> deserialize_wire_license(json::Reader& reader) {
  return json::read_record(reader, license_record);
}

std::expected<WireErrorBody, json::JsonError> deserialize_wire_error_body(json::Reader& reader) {
  return json::read_record(reader, error_body_record);
}

}  // namespace quorl
