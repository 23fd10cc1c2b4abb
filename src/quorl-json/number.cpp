/*
 * Converts numbers to doubles and to the texts used in error messages. describe_number prints
 * integers directly and sends doubles through format_float_plain, which rewrites the scientific
 * form without an exponent.
 */
#include "quorl-json/number.h"

#include <charconv>
#include <cstdlib>

namespace quorl::json {

double Number::as_double() const {
  switch (kind) {
    case Kind::Unsigned:
      return static_cast<double>(unsigned_value);
    case Kind::Negative:
      return static_cast<double>(negative_value);
    case Kind::Float:
      break;
  }
  return float_value;
}

std::string format_float_plain(double value) {
  // The shortest round-trip digits come from the scientific form "d.ddde±x"; the plain form is
  // built from them by moving the decimal point.
  char buffer[64];
  // Without a precision, to_chars gives the fewest digits that read back to the same value; for a
  // finite double they fit well within the buffer.
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));

  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The value is 0.digits * 10^(exponent + 1).
  long point = static_cast<long>(exponent) + 1;
  long count = static_cast<long>(digits.size());
  // The point lies before the first digit: 0.05 is "5e-02", so point is -1 and one zero goes
  // between "0." and "5".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    // The point lies at or after the last digit: 1000 is "1e+03", so point is 4, count is 1, and
    // three zeros and ".0" follow the "1".
    out += digits;
    out.append(static_cast<std::size_t>(point - count), '0');
    out += ".0";
  } else {
    // The point falls among the digits: 12.5 is "1.25e+01", so point is 2 and "125" is split into
    // "12" and "5".
    out.append(digits, 0, static_cast<std::size_t>(point));
    out += '.';
    out.append(digits, static_cast<std::size_t>(point), std::string::npos);
  }
  return out;
}

std::string describe_number(const Number& number) {
  switch (number.kind) {
    case Number::Kind::Unsigned:
      return "integer `" + std::to_string(number.unsigned_value) + "`";
    case Number::Kind::Negative:
      return "integer `" + std::to_string(number.negative_value) + "`";
    case Number::Kind::Float:
      break;
  }
  return "floating point `" + format_float_plain(number.float_value) + "`";
}

}  // namespace quorl::json
