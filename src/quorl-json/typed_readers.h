// Readers of one typed value, for record fields and lists: each reads the next value or fails
// with "invalid type: {found}, expected {what}" or "invalid value: integer `{}`, expected {what}".
//
// Integers accept only numbers written as integers that fit the type; a number the reader takes
// as floating point (a fraction, an exponent, minus zero, beyond 64 bits) is an invalid type.
// Floating-point fields accept any number. Every numeric reader fails with "number out of range"
// beyond the range of a double.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quorl-json/reader.h"

namespace quorl::json {

std::expected<std::string, JsonError> read_string(Reader& reader);  // "a string"
std::expected<bool, JsonError> read_bool(Reader& reader);           // "a boolean"
std::expected<std::uint32_t, JsonError> read_u32(Reader& reader);   // "u32"
std::expected<std::uint64_t, JsonError> read_u64(Reader& reader);   // "u64"
std::expected<std::int32_t, JsonError> read_i32(Reader& reader);    // "i32"
std::expected<std::int64_t, JsonError> read_i64(Reader& reader);    // "i64"
// The nearest 32-bit value; a magnitude beyond its range becomes infinity of the same sign.
std::expected<float, JsonError> read_f32(Reader& reader);   // "f32"
std::expected<double, JsonError> read_f64(Reader& reader);  // "f64"

// The type that a value reader (a function Reader& -> std::expected<V, JsonError>) gives.
template <auto Read>
using read_result_t = typename std::invoke_result_t<decltype(Read), Reader&>::value_type;

// A JSON array of any length whose elements are read by ReadElement, in order ("a sequence").
// The array counts towards the nesting limit.
template <auto ReadElement>
std::expected<std::vector<read_result_t<ReadElement>>, JsonError> read_list(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Array) return std::unexpected(reader.invalid_type("a sequence"));
  auto open = reader.begin_array();
  if (!open) return std::unexpected(open.error());
  std::vector<read_result_t<ReadElement>> list;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return list;
    auto element = ReadElement(reader);
    if (!element) return std::unexpected(reader.place(std::move(element.error())));
    list.push_back(std::move(*element));
  }
}

// null gives nothing; any other value is read by Read.
template <auto Read>
std::expected<std::optional<read_result_t<Read>>, JsonError> read_optional(Reader& reader) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == Kind::Null) {
    auto status = reader.read_null();
    if (!status) return std::unexpected(status.error());
    return std::optional<read_result_t<Read>>();
  }
  auto value = Read(reader);
  if (!value) return std::unexpected(reader.place(std::move(value.error())));
  return std::optional<read_result_t<Read>>(std::move(*value));
}

}  // namespace quorl::json
