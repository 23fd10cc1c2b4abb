#include "quorl-json/value.h"

#include "quorl-json/document.h"

namespace quorl::json {

const Value* Value::find(std::string_view key) const {
  const Object* object = as_object();
  if (object == nullptr) return nullptr;
  for (auto it = object->rbegin(); it != object->rend(); ++it) {
    if (it->first == key) return &it->second;
  }
  return nullptr;
}

std::expected<Value, JsonError> read_value(Reader& reader) {
  // Recursion is bounded by the reader's nesting limit.
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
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
    case Kind::Array: {
      auto open = reader.begin_array();
      if (!open) return std::unexpected(open.error());
      Value::Array array;
      for (;;) {
        auto more = reader.next_element();
        if (!more) return std::unexpected(more.error());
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
        if (!*key) return Value(std::move(object));
        auto member = read_value(reader);
        if (!member) return member;
        object.emplace_back(std::move(**key), std::move(*member));
      }
    }
  }
  return Value();
}

std::expected<Value, JsonError> parse_value(std::string_view text) {
  return parse(text, read_value);
}

}  // namespace quorl::json
