/*
 * Maps manifests between JSON text and structs. Reading is driven by the field tables: an entry
 * ties a JSON key, with a second spelling where there is one, and a presence rule to a struct
 * member and the reader that fills it. deserialize_manifest starts at the root record, whose
 * entries lead to the readers for descriptors, the layer list and the licence. Writing does not
 * use the tables but emits its keys by hand, so a new field has to be added in both places.
 */
#include "quorl-core/manifest.h"

#include "quorl-json/document.h"
#include "quorl-json/record.h"
#include "quorl-json/typed_readers.h"

namespace quorl {
namespace {

using json::Field;
using json::JsonError;
using json::Presence;
using json::Reader;
using json::store;

// The readers are template arguments and can be named before their bodies appear, because
// manifest.h declares them.
constexpr Field<Descriptor> descriptor_fields[] = {
    {"media_type", "mediaType", Presence::Required,
     store<&Descriptor::media_type, json::read_string>},
    {"digest", {}, Presence::Required, store<&Descriptor::digest, deserialize_digest>},
    {"size", {}, Presence::Required, store<&Descriptor::size, json::read_u64>},
};
// The field count in the second text is written by hand and has to follow the table: three
// entries, "3 elements".
constexpr json::Record<Descriptor> descriptor_record{
    "struct Descriptor", "struct Descriptor with 3 elements", descriptor_fields};

constexpr Field<License> license_fields[] = {
    {"spdx", {}, Presence::Optional, store<&License::spdx, json::read_string>},
    {"name", {}, Presence::Optional, store<&License::name, json::read_string>},
    {"commercial_use",
     {},
     Presence::Required,
     store<&License::commercial_use, deserialize_commercial_use>},
};
constexpr json::Record<License> license_record{"struct License", "struct License with 3 elements",
                                               license_fields};

// Only the integer type of schema_version is laid down here; no particular value is demanded.
constexpr Field<Manifest> manifest_fields[] = {
    {"schema_version", "schemaVersion", Presence::Required,
     store<&Manifest::schema_version, json::read_u32>},
    {"config", {}, Presence::Required, store<&Manifest::config, deserialize_descriptor>},
    {"layers", {}, Presence::Defaulted, store<&Manifest::layers, read_descriptor_list>},
    {"license", {}, Presence::Optional, store<&Manifest::license, deserialize_optional_license>},
};
constexpr json::Record<Manifest> manifest_record{
    "struct Manifest", "struct Manifest with 4 elements", manifest_fields};

std::expected<Manifest, JsonError> read_manifest(Reader& reader) {
  return json::read_record(reader, manifest_record);
}

// Both the string form and the object form end up here, so they share one error text. Names must
// match exactly, case included: "Allowed" is an unknown variant.
std::expected<CommercialUse, JsonError> read_commercial_use_name(Reader& reader,
                                                                 std::string_view name) {
  if (name == "allowed") return CommercialUse::Allowed;
  if (name == "forbidden") return CommercialUse::Forbidden;
  if (name == "unknown") return CommercialUse::Unknown;
  std::string message = "unknown variant `";
  message += name;
  message += "`, expected one of `allowed`, `forbidden`, `unknown`";
  return std::unexpected(reader.error(std::move(message)));
}

// The object form {"name": null}: the key names the variant, which carries nothing.
std::expected<CommercialUse, JsonError> read_commercial_use_key(Reader& reader) {
  auto open = reader.begin_object();
  if (!open) return std::unexpected(open.error());
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  // An empty object names no variant, so it is an error and not CommercialUse::Unknown.
  if (!*key) return std::unexpected(reader.error("expected value"));
  // The name is checked before the value, so {"maybe": 1} reports the unknown variant and not the
  // wrong type.
  auto use = read_commercial_use_name(reader, **key);
  if (!use) return use;
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != json::Kind::Null) return std::unexpected(reader.invalid_type("unit"));
  auto null = reader.read_null();
  if (!null) return std::unexpected(null.error());
  // Asking for another key proves that the object ends here; {"allowed": null, "x": 1} fails.
  auto more = reader.next_key();
  if (!more) return std::unexpected(more.error());
  if (*more) return std::unexpected(reader.error("expected `}`"));
  return use;
}

}  // namespace

std::string_view commercial_use_name(CommercialUse use) {
  switch (use) {
    case CommercialUse::Allowed:
      return "allowed";
    case CommercialUse::Forbidden:
      return "forbidden";
    case CommercialUse::Unknown:
      // Leaving the switch instead of returning means that a value outside the three enumerators
      // also gives "unknown".
      break;
  }
  return "unknown";
}

// The colon form written here is one of the two that parse_digest accepts, so the value can be
// read back.
void write_digest_field(json::Writer& writer, std::string_view key, const Digest& digest) {
  writer.key(key);
  writer.string(digest_display(digest));
}

void write_commercial_use_field(json::Writer& writer, CommercialUse use) {
  writer.key("commercial_use");
  writer.string(commercial_use_name(use));
}

void serialize_descriptor(json::Writer& writer, const Descriptor& descriptor) {
  writer.begin_object();
  writer.key("media_type");
  writer.string(descriptor.media_type);
  write_digest_field(writer, "digest", descriptor.digest);
  writer.key("size");
  writer.number(descriptor.size);
  writer.end_object();
}

// commercial_use is written even when it is Unknown, since license_fields marks it as Required for
// reading.
void serialize_license(json::Writer& writer, const License& license) {
  writer.begin_object();
  if (license.spdx) {
    writer.key("spdx");
    writer.string(*license.spdx);
  }
  if (license.name) {
    writer.key("name");
    writer.string(*license.name);
  }
  write_commercial_use_field(writer, license.commercial_use);
  writer.end_object();
}

std::string serialize_manifest(const Manifest& manifest) {
  json::Writer writer(json::Layout::Pretty, 128);
  writer.begin_object();
  writer.key("schema_version");
  // The braces permit only a widening conversion, so the 32-bit version cannot lose digits.
  writer.number(std::uint64_t{manifest.schema_version});
  writer.key("config");
  serialize_descriptor(writer, manifest.config);
  writer.key("layers");
  // The array is written even without layers, whereas an absent license leaves no key at all.
  writer.begin_array();
  for (const Descriptor& layer : manifest.layers) serialize_descriptor(writer, layer);
  writer.end_array();
  if (manifest.license) {
    writer.key("license");
    serialize_license(writer, *manifest.license);
  }
  writer.end_object();
  // The writer gives up its text here and must not be used afterwards.
  return std::move(writer).take();
}

std::expected<Manifest, JsonError> deserialize_manifest(std::string_view text) {
  return json::parse(text, read_manifest);
}

std::expected<Descriptor, JsonError> deserialize_descriptor(Reader& reader) {
  return json::read_record(reader, descriptor_record);
}

// A named function is needed because store in manifest_fields takes its reader as a template
// argument.
std::expected<std::vector<Descriptor>, JsonError> read_descriptor_list(Reader& reader) {
  return json::read_list<deserialize_descriptor>(reader);
}

std::expected<std::optional<License>, JsonError> deserialize_optional_license(Reader& reader) {
  return json::read_optional<deserialize_license>(reader);
}

std::expected<License, JsonError> deserialize_license(Reader& reader) {
  return json::read_record(reader, license_record);
}

// Peeking picks the form without consuming the value, so the chosen reader starts at its
// beginning. "allowed" and {"allowed": null} both give Allowed.
std::expected<CommercialUse, JsonError> deserialize_commercial_use(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == json::Kind::String) {
    auto name = reader.read_string();
    if (!name) return std::unexpected(name.error());
    return read_commercial_use_name(reader, *name);
  }
  if (*kind == json::Kind::Object) return read_commercial_use_key(reader);
  return std::unexpected(reader.error_at_next("expected value"));
}

std::expected<Digest, JsonError> deserialize_digest(Reader& reader) {
  auto text = json::read_string(reader);
  if (!text) return std::unexpected(text.error());
  auto digest = parse_digest(*text);
  // The StoreError is turned into its display text, so that this reader fails with the same error
  // type as the others.
  if (!digest) return std::unexpected(JsonError::custom(store_error_display(digest.error())));
  return *digest;
}

}  // namespace quorl
