/*
 * Fills a record from an object or an array through a type-erased view and a void pointer, so one
 * body of code serves every record type. read_record peeks at the kind and picks the form; both
 * forms send each value through read_field, which handles null and gives errors a place. Members
 * are written as values arrive, so a failure can leave the output partly filled and the caller
 * must discard it.
 */
#include "quorl-json/record.h"

#include <string>
#include <vector>

namespace quorl::json::detail {
namespace {

// Peeking consumes nothing, so a value other than null is still whole when the field's own reader
// gets it.
Status read_field(Reader& reader, const RecordView& view, std::size_t index, void* out) {
  if (view.info(view.record, index).presence == Presence::Optional) {
    auto kind = reader.peek();
    if (!kind) return std::unexpected(kind.error());
    if (*kind == Kind::Null) return reader.read_null();
  }
  auto status = view.read(view.record, index, reader, out);
  // An error that already has a place keeps it, so a failure deep in a nested record still points
  // at the inner value.
  if (!status) return std::unexpected(reader.place(std::move(status.error())));
  return {};
}

std::string quoted_name(std::string_view what, std::string_view name) {
  std::string message(what);
  message += " `";
  message += name;
  message += '`';
  return message;
}

Status read_object(Reader& reader, const RecordView& view, void* out) {
  auto open = reader.begin_object();
  if (!open) return open;
  // Presence is tracked apart from the output, because a null Optional field leaves no trace
  // there.
  std::vector<char> seen(view.count, 0);
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(std::move(key.error()));
    if (!*key) break;
    auto index = find_field(view, **key);
    if (!index) {
      // next_key left the reader before the value, which must be consumed before the next key can
      // be read.
      auto skipped = reader.skip_value();
      if (!skipped) return skipped;
      continue;
    }
    if (seen[*index]) {
      return std::unexpected(
          reader.error(quoted_name("duplicate field", view.info(view.record, *index).name)));
    }
    // Set before the value is read, so null counts as given too.
    seen[*index] = 1;
    auto status = read_field(reader, view, *index, out);
    if (!status) return status;
  }
  for (std::size_t i = 0; i < view.count; ++i) {
    FieldInfo info = view.info(view.record, i);
    if (!seen[i] && info.presence == Presence::Required) {
      return std::unexpected(reader.error(quoted_name("missing field", info.name)));
    }
  }
  return {};
}

Status read_array(Reader& reader, const RecordView& view, void* out) {
  auto open = reader.begin_array();
  if (!open) return open;
  for (std::size_t i = 0; i < view.count; ++i) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(std::move(more.error()));
    if (!*more) {
      // For fields Required, Optional, Required and the text `[1]`, i is 1: field 1 may be absent,
      // so j reaches 2 and the message says length 2. AllFields stops at j = 1.
      for (std::size_t j = i; j < view.count; ++j) {
        if (view.array_form == ArrayForm::AllFields ||
            view.info(view.record, j).presence == Presence::Required) {
          std::string message = "invalid length " + std::to_string(j) + ", expected ";
          message += view.expected_length;
          return std::unexpected(reader.error(std::move(message)));
        }
      }
      return {};
    }
    auto status = read_field(reader, view, i, out);
    if (!status) return status;
  }
  // This call is also what reads the closing ']' when the count matches.
  auto more = reader.next_element();
  if (!more) return std::unexpected(std::move(more.error()));
  if (*more) return std::unexpected(reader.error_at_next("trailing characters"));
  return {};
}

}  // namespace

std::optional<std::size_t> find_field(const RecordView& view, std::string_view key) {
  for (std::size_t i = 0; i < view.count; ++i) {
    FieldInfo info = view.info(view.record, i);
    // Without the empty check, the key "" would match any field that has no alias.
    if (key == info.name || (!info.alias.empty() && key == info.alias)) return i;
  }
  return std::nullopt;
}

Status read_record(Reader& reader, const RecordView& view, void* out) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::Object) return read_object(reader, view, out);
  if (*kind == Kind::Array) return read_array(reader, view, out);
  // The value is still unread here, so invalid_type can name it.
  return std::unexpected(reader.invalid_type(view.expected));
}

}  // namespace quorl::json::detail
