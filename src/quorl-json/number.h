// A JSON number as the reader takes it: an unsigned or a negative integer when it is written as
// one and fits 64 bits, and a double for everything else (a fraction, an exponent, minus zero, or
// an integer beyond the 64-bit ranges).
#pragma once

#include <cstdint>
#include <string>

namespace quorl::json {

struct Number {
  enum class Kind : std::uint8_t { Unsigned, Negative, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t unsigned_value = 0;  // Kind::Unsigned
  std::int64_t negative_value = 0;   // Kind::Negative, always below 0
  double float_value = 0.0;          // Kind::Float

  static Number from_unsigned(std::uint64_t v) { return Number{Kind::Unsigned, v, 0, 0.0}; }
  static Number from_negative(std::int64_t v) { return Number{Kind::Negative, 0, v, 0.0}; }
  static Number from_float(double v) { return Number{Kind::Float, 0, 0, v}; }

  // The value as a double (an integer converted to the nearest one).
  double as_double() const;

  bool operator==(const Number&) const = default;
};

// Plain decimal in the shortest form that reads back, always with a decimal point: "1.0",
// "1000.0", "0.1", "-0.0", "18446744073709552000.0". The value must be finite.
std::string format_float_plain(double value);

// How a number is named in an invalid-type or invalid-value message: "integer `5`",
// "integer `-5`", "floating point `1.5`".
std::string describe_number(const Number& number);

}  // namespace quorl::json
