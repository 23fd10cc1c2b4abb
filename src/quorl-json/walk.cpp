/*
 * Lets a caller ask for one kind of value and skips whatever else stands there. After a true
 * answer from next_is the value is still unread and the caller must consume it; after false the
 * reader is already past it.
 */
#include "quorl-json/walk.h"

#include "quorl-json/value.h"

namespace quorl::json {

std::expected<bool, JsonError> next_is(Reader& reader, Kind kind) {
  auto next = reader.peek();
  if (!next) return std::unexpected(next.error());
  if (*next == kind) return true;
  if (auto passed = pass_value(reader); !passed) return std::unexpected(passed.error());
  return false;
}

std::expected<std::optional<std::string>, JsonError> read_if_string(Reader& reader) {
  auto is_string = next_is(reader, Kind::String);
  if (!is_string) return std::unexpected(is_string.error());
  if (!*is_string) return std::nullopt;
  auto text = reader.read_string();
  if (!text) return std::unexpected(text.error());
  return std::move(*text);
}

std::expected<bool, JsonError> open_if(Reader& reader, Kind kind) {
  auto is_kind = next_is(reader, kind);
  if (!is_kind || !*is_kind) return is_kind;
  // Every kind but Array goes to begin_object, so callers must pass only Array or Object.
  Status opened = kind == Kind::Array ? reader.begin_array() : reader.begin_object();
  if (!opened) return std::unexpected(opened.error());
  return true;
}

}  // namespace quorl::json
