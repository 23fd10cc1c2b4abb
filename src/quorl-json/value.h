// A generic JSON value, for texts that are walked leniently rather than read as records.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorl-json/json_error.h"
#include "quorl-json/number.h"
#include "quorl-json/reader.h"

namespace quorl::json {

class Value {
 public:
  using Array = std::vector<Value>;
  // Members in the order of the text; a key given twice is kept twice, and lookup finds the
  // last one.
  using Object = std::vector<std::pair<std::string, Value>>;

  Value() = default;  // null
  Value(std::nullptr_t) {}
  Value(bool value) : data_(value) {}
  Value(Number value) : data_(value) {}
  Value(std::string value) : data_(std::move(value)) {}
  Value(Array value) : data_(std::move(value)) {}
  Value(Object value) : data_(std::move(value)) {}

  bool is_null() const { return std::holds_alternative<std::nullptr_t>(data_); }
  // Each gives the value's content when it is of that kind, else nullptr.
  const bool* as_bool() const { return std::get_if<bool>(&data_); }
  const Number* as_number() const { return std::get_if<Number>(&data_); }
  const std::string* as_string() const { return std::get_if<std::string>(&data_); }
  const Array* as_array() const { return std::get_if<Array>(&data_); }
  const Object* as_object() const { return std::get_if<Object>(&data_); }

  // The member with this exact key (case-sensitive) when the value is an object; nullptr when
  // it is not or has no such member.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  std::variant<std::nullptr_t, bool, Number, std::string, Array, Object> data_;
};

// Reads the next value whole. Its arrays and objects count towards the reader's nesting limit.
std::expected<Value, JsonError> read_value(Reader& reader);

// Reads over the next value exactly as read_value reads it (the same checks, the same errors, its
// arrays and objects counted towards the nesting limit) without keeping any of it, so that a
// caller can keep only the parts it wants from a large text.
Status pass_value(Reader& reader);

// A whole text as one value (only whitespace around it).
std::expected<Value, JsonError> parse_value(std::string_view text);

}  // namespace quorl::json
