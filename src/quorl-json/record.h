// Records read from JSON, declared once as a table of fields.
//
// A record is read from a JSON object or from a JSON array of its field values in declared
// order; any other value fails with "invalid type: {found}, expected {record.expected}".
//
// Object form: keys are compared exactly (case-sensitive, after escapes); a field's alias counts
// as the field itself. A key that no field names is skipped with its value, however deep. A field
// given twice fails with "duplicate field `{name}`" (also when the first value was null or one of
// the two was the alias). At the closing '}', the first missing Required field in declared order
// fails with "missing field `{name}`".
//
// Array form: element i is field i. When the array ends early, the remaining fields are missing:
// the first Required one fails with "invalid length {i}, expected {record.expected_length}"
// (with ArrayForm::AllFields every field must be given, so the array's length is named). More
// elements than fields fail with "trailing characters".
//
// Presence of a field:
//   Required   a missing key fails; the value is read by the field's reader.
//   Optional   a missing key or null leaves the member as it was default-built (absent).
//   Defaulted  a missing key leaves the default; any value given, null included, goes to the
//   reader.
//
// A record and its arrays and objects count towards the reader's nesting limit. A field reader
// may fail with JsonError::custom(message): the record reader places it where it stands.
//
// Declaring a record:
//
//   struct Blob { std::string media_type; std::uint64_t size = 0; std::optional<std::string> url;
//   };
//
//   constexpr json::Field<Blob> blob_fields[] = {
//       {"media_type", "mediaType", json::Presence::Required,
//        json::store<&Blob::media_type, json::read_string>},
//       {"size", {}, json::Presence::Required, json::store<&Blob::size, json::read_u64>},
//       {"url", {}, json::Presence::Optional, json::store<&Blob::url, json::read_string>},
//   };
//   constexpr json::Record<Blob> blob_record{"struct Blob", "struct Blob with 3 elements",
//                                            blob_fields};
//
//   std::expected<Blob, json::JsonError> read_blob(json::Reader& r) {
//     return json::read_record(r, blob_record);
//   }
//   // A whole text: json::parse(text, read_blob). A list of them:
//   //   json::store<&Owner::blobs, json::read_list<read_blob>>
//
// The record type must be default-constructible; a failed read returns no part of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "quorl-json/reader.h"
#include "quorl-json/typed_readers.h"

namespace quorl::json {

enum class Presence : std::uint8_t { Required, Optional, Defaulted };

// Whether the array form may end before fields that are Optional or Defaulted.
enum class ArrayForm : std::uint8_t { MayEndEarly, AllFields };

template <class T>
struct Field {
  std::string_view name;   // the key, and the name used in messages
  std::string_view alias;  // a second accepted key, empty when there is none
  Presence presence = Presence::Required;
  Status (*read)(Reader&, T&) = nullptr;  // reads the value into the record
};

template <class T>
struct Record {
  std::string_view expected;         // "struct Name", for invalid-type messages
  std::string_view expected_length;  // "struct Name with N elements", for invalid-length ones
  std::span<const Field<T>> fields;
  ArrayForm array_form = ArrayForm::MayEndEarly;
};

namespace detail {

template <class>
struct member_pointer;
template <class C, class M>
struct member_pointer<M C::*> {
  using owner = C;
};

struct FieldInfo {
  std::string_view name;
  std::string_view alias;
  Presence presence;
};

// The record table seen without its record type.
struct RecordView {
  std::string_view expected;
  std::string_view expected_length;
  ArrayForm array_form;
  std::size_t count;
  const void* record;  // the Record<T>
  FieldInfo (*info)(const void* record, std::size_t index);
  Status (*read)(const void* record, std::size_t index, Reader& reader, void* out);
};

Status read_record(Reader& reader, const RecordView& view, void* out);
std::optional<std::size_t> find_field(const RecordView& view, std::string_view key);

template <class T>
RecordView view_of(const Record<T>& record) {
  return RecordView{
      record.expected,
      record.expected_length,
      record.array_form,
      record.fields.size(),
      &record,
      [](const void* r, std::size_t i) {
        const Field<T>& f = static_cast<const Record<T>*>(r)->fields[i];
        return FieldInfo{f.name, f.alias, f.presence};
      },
      [](const void* r, std::size_t i, Reader& reader, void* out) {
        return static_cast<const Record<T>*>(r)->fields[i].read(reader, *static_cast<T*>(out));
      },
  };
}

}  // namespace detail

template <auto Member>
using member_owner_t = typename detail::member_pointer<decltype(Member)>::owner;

// A field reader that stores what Read (Reader& -> std::expected<V, JsonError>) gives into the
// member, e.g. json::store<&Blob::size, json::read_u64>.
template <auto Member, auto Read>
Status store(Reader& reader, member_owner_t<Member>& record) {
  auto value = Read(reader);
  if (!value) return std::unexpected(std::move(value.error()));
  record.*Member = std::move(*value);
  return {};
}

template <class T>
std::expected<T, JsonError> read_record(Reader& reader, const Record<T>& record) {
  T out{};
  auto status = detail::read_record(reader, detail::view_of(record), &out);
  if (!status) return std::unexpected(std::move(status.error()));
  return out;
}

// The index of the field that an object key names (its name or its alias), or nothing for a key
// that is skipped.
template <class T>
std::optional<std::size_t> find_field(const Record<T>& record, std::string_view key) {
  return detail::find_field(detail::view_of(record), key);
}

}  // namespace quorl::json
