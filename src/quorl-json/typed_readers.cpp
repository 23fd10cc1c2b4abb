/*
 * Turns the reader's general number into one requested C++ type, and passes strings and booleans
 * straight through. Numeric readers go through read_numeric, which rejects other kinds before
 * anything is consumed; the integer ones then check the range in read_integer, while the
 * floating-point ones convert. Range failures are reported after the number has been read, so
 * their place is behind it.
 */
#include "quorl-json/typed_readers.h"

#include <limits>

namespace quorl::json {
namespace {

std::expected<Number, JsonError> read_numeric(Reader& reader, std::string_view expected) {
  auto kind = reader.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Number) return std::unexpected(reader.invalid_type(expected));
  return reader.read_number();
}

// Narrows without wrapping: each cast follows a check that the value fits. For u32, 4294967295
// passes and 4294967296 is an invalid value; for i32, -2147483648 is the lowest accepted.
template <class Int>
std::expected<Int, JsonError> read_integer(Reader& reader, std::string_view expected) {
  auto number = read_numeric(reader, expected);
  if (!number) return std::unexpected(number.error());
  auto fail = [&](std::string_view what) {
    std::string message(what);
    message += describe_number(*number);
    message += ", expected ";
    message += expected;
    return std::unexpected(reader.error(std::move(message)));
  };
  switch (number->kind) {
    case Number::Kind::Float:
      return fail("invalid type: ");
    case Number::Kind::Unsigned:
      // The limit is never negative, so casting it to 64 unsigned bits keeps its value and avoids
      // a signed/unsigned comparison.
      if (number->unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<Int>::max())) {
        return fail("invalid value: ");
      }
      return static_cast<Int>(number->unsigned_value);
    case Number::Kind::Negative:
      // For unsigned targets this branch is compiled out, so -1 read as u32 goes straight to the
      // invalid value error.
      if constexpr (std::numeric_limits<Int>::is_signed) {
        if (number->negative_value >= std::numeric_limits<Int>::min()) {
          return static_cast<Int>(number->negative_value);
        }
      }
      return fail("invalid value: ");
  }
  return fail("invalid type: ");
}

}  // namespace

std::expected<std::string, JsonError> read_string(Reader& reader) { return reader.read_string(); }

std::expected<bool, JsonError> read_bool(Reader& reader) { return reader.read_bool(); }

std::expected<std::uint32_t, JsonError> read_u32(Reader& reader) {
  return read_integer<std::uint32_t>(reader, "u32");
}

std::expected<std::uint64_t, JsonError> read_u64(Reader& reader) {
  return read_integer<std::uint64_t>(reader, "u64");
}

std::expected<std::int32_t, JsonError> read_i32(Reader& reader) {
  return read_integer<std::int32_t>(reader, "i32");
}

std::expected<std::int64_t, JsonError> read_i64(Reader& reader) {
  return read_integer<std::int64_t>(reader, "i64");
}

std::expected<float, JsonError> read_f32(Reader& reader) {
  auto number = read_numeric(reader, "f32");
  if (!number) return std::unexpected(number.error());
  // An integer goes to the nearest float directly: through a double first, a large one could be
  // rounded twice and land one step off.
  if (number->kind == Number::Kind::Unsigned) return static_cast<float>(number->unsigned_value);
  // With 2^60 + 2^36 + 1, a double drops the final 1 and leaves an exact tie, which rounds to
  // 2^60; the direct cast gives 2^60 + 2^37. The negative counterpart behaves the same way.
  if (number->kind == Number::Kind::Negative) return static_cast<float>(number->negative_value);
  double value = number->float_value;
  // Halfway between the largest float and 2^128: from here on the nearest value is infinity.
  constexpr double overflow = 340282356779733661637539395458142568448.0;
  // Tested before the cast, so 1e39 becomes infinity here and never reaches the narrowing below,
  // whose result C++ does not define for values out of range.
  if (value >= overflow) return std::numeric_limits<float>::infinity();
  if (value <= -overflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(value);
}

std::expected<double, JsonError> read_f64(Reader& reader) {
  auto number = read_numeric(reader, "f64");
  if (!number) return std::unexpected(number.error());
  return number->as_double();
}

}  // namespace quorl::json
