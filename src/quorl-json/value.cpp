/*
 * Turns what the reader yields into a Value tree, or runs over the same text without building one.
 * Both walks peek at the kind of the next value, recurse through arrays and objects, and hand
 * everything else to one shared scalar routine, so they meet the same checks. The first error ends
 * the whole walk and is passed up through every level, and whatever was built until then is
 * dropped.
 */
#include "quorl-json/value.h"

#include "quorl-json/document.h"

namespace quorl::json {

const Value* Value::find(std::string_view key) const {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  // Searches from the back, so that in {"a":1,"a":2} the key "a" finds 2. The pointer returned
  // refers into this value's own storage and must not outlive it.
  for (auto it = object->rbegin(); it != object->rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

namespace {

// A null, boolean, number or string, read whole.
std::expected<Value, JsonError> read_scalar(Reader& reader, Kind kind) {
  switch (kind) {
    case Kind::Null: {
      auto status = reader.read_null();
      if (!status) return std::unexpected(status.error());
      return Value();
    }
    case Kind::Boolean: {
      auto value = reader.read_bool();
      if (!value) return std::unexpected(value.error());
      return Value(*value);
    }
    case Kind::Number: {
      auto value = reader.read_number();
      if (!value) return std::unexpected(value.error());
      return Value(*value);
    }
    case Kind::String: {
      auto value = reader.read_string();
      if (!value) return std::unexpected(value.error());
      return Value(std::move(*value));
    }
    // Both callers handle arrays and objects in cases of their own, so these two only complete the
    // switch.
    case Kind::Array:
    case Kind::Object:
      break;
  }
  return Value();
}

}  // namespace

std::expected<Value, JsonError> read_value(Reader& reader) {
  // Recursion is bounded by the reader's nesting limit.
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::Array: {
      auto open = reader.begin_array();
      if (!open) return std::unexpected(open.error());
      Value::Array array;
      for (;;) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        // The end of the array is the only successful way out of this loop; an empty array leaves
        // on the first pass.
        if (!*more) return Value(std::move(array));
        auto element = read_value(reader);
        if (!element) return element;
        array.push_back(std::move(*element));
      }
    }
    case Kind::Object: {
      auto open = reader.begin_object();
      if (!open) return std::unexpected(open.error());
      Value::Object object;
      for (;;) {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        // A successful result that holds no key marks the end of the object, which is why the key
        // below is dereferenced twice: once for the result, once for the optional.
        if (!*key) return Value(std::move(object));
        auto member = read_value(reader);
        if (!member) return member;
        object.emplace_back(std::move(**key), std::move(*member));
      }
    }
    default:
      return read_scalar(reader, *kind);
  }
}

Status pass_value(Reader& reader) {
  // Recursion is bounded by the reader's nesting limit, as in read_value.
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::Array: {
      if (auto open = reader.begin_array(); !open) return open;
      for (;;) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
        if (auto element = pass_value(reader); !element) return element;
      }
    }
    case Kind::Object: {
      if (auto open = reader.begin_object(); !open) return open;
      for (;;) {
        auto key = reader.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return {};
        if (auto member = pass_value(reader); !member) return member;
      }
    }
    default: {
      // The scalar is decoded in full and then dropped, so that a malformed one fails here as it
      // would in read_value.
      auto scalar = read_scalar(reader, *kind);
      if (!scalar) return std::unexpected(scalar.error());
      return {};
    }
  }
}

std::expected<Value, JsonError> parse_value(std::string_view text) {
  return parse(text, read_value);
}

}  // namespace quorl::json
