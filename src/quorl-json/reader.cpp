/*
 * Walks a JSON text by one byte position, pos_. The read methods call peek, which skips whitespace
 * and classifies the next value by its first byte, and then a scan method that checks the grammar
 * and stores the value if it was given a target. begin_array and begin_object set just_opened_,
 * which the next call of next_element or next_key uses up to know whether a comma is due, while
 * depth_ counts the containers open. An error takes its line and column from pos_, so the position
 * is moved to the fault before the error is built.
 */
#include "quorl-json/reader.h"

#include "quorl-platform/quoted_text.h"
#include "quorl-platform/utf8.h"

#include <charconv>
#include <limits>
#include <system_error>
#include <vector>

namespace quorl::json {
namespace {

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is no hexadecimal digit, which scan_escape tests for.
int hex_value(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a number too large or too small for a double is too large: its decimal exponent, with
// the point after the first significant digit, is positive. `text` is a valid JSON number.
bool overflows(std::string_view text) {
  // Adds the place of the first significant digit to the written exponent. "123e400" gives 3 +
  // 400, which is positive and so too large; "0.001e-400" gives -2 - 400, so too small.
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  long magnitude = 0;  // position of the first significant digit relative to the point
  bool seen_significant = false;
  long integer_digits = 0;
  for (; i < text.size() && is_digit(static_cast<unsigned char>(text[i])); ++i) {
    if (text[i] != '0' || seen_significant) {
      seen_significant = true;
      ++integer_digits;
    }
  }
  if (seen_significant) {
    magnitude = integer_digits;
  } else if (i < text.size() && text[i] == '.') {
    ++i;
    long zeros = 0;
    while (i < text.size() && text[i] == '0') {
      ++zeros;
      ++i;
    }
    magnitude = -zeros;
  }
  while (i < text.size() && text[i] != 'e' && text[i] != 'E') ++i;
  long exponent = 0;
  if (i < text.size()) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    for (; i < text.size(); ++i) {
      // The exponent stops growing once it has reached a million, so a long run of digits cannot
      // overflow the long; it ends at 9,999,999 at most.
      if (exponent < 1'000'000) exponent = exponent * 10 + (text[i] - '0');
    }
    if (negative) exponent = -exponent;
  }
  // The sign is enough, since a number outside the range of a double is hundreds of decimal places
  // away from 1.
  return magnitude + exponent > 0;
}

}  // namespace

JsonError Reader::error(std::string message) const {
  std::size_t line = 1;
  std::size_t column = 0;
  std::size_t end = pos_ < text_.size() ? pos_ : text_.size();
  for (std::size_t i = 0; i < end; ++i) {
    auto c = static_cast<unsigned char>(text_[i]);
    if (c == '\n') {
      ++line;
      column = 0;
    } else if ((c & 0xC0) != 0x80) {
      // UTF-8 continuation bytes are not counted, so a character of several bytes is one column.
      ++column;
    }
  }
  return JsonError{std::move(message), line, column};
}

// An error that already has a place keeps it, so the innermost place wins over that of the
// callers.
JsonError Reader::place(JsonError error) const {
  if (error.positioned()) return error;
  return this->error(std::move(error.message));
}

// Steps over the offending byte first, so that its character is counted in the column: a fault in
// the first character is column 1. At the end of the text there is nothing to step over.
JsonError Reader::error_at_next(std::string message) {
  if (!at_end()) ++pos_;
  return error(std::move(message));
}

void Reader::skip_whitespace() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return;
    ++pos_;
  }
}

// Leaves pos_ on the first byte of the value, where the scan methods and read_literal expect it.
// The kind is a guess from that byte alone: "nul" counts as Null until read_literal refuses it.
std::expected<Kind, JsonError> Reader::peek() {
  skip_whitespace();
  if (at_end()) return std::unexpected(error("EOF while parsing a value"));
  switch (current()) {
    case 'n':
      return Kind::Null;
    case 't':
    case 'f':
      return Kind::Boolean;
    case '"':
      return Kind::String;
    case '[':
      return Kind::Array;
    case '{':
      return Kind::Object;
    default:
      if (current() == '-' || is_digit(current())) return Kind::Number;
      return std::unexpected(error_at_next("expected value"));
  }
}

// The first letter was matched by peek and is stepped over unchecked; rest holds the letters after
// it. "nulx" fails at column 4, whereas in "nullx" the x is left for whatever reads next.
Status Reader::read_literal(std::string_view rest) {
  ++pos_;
  for (char c : rest) {
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (text_[pos_] != c) return std::unexpected(error_at_next("expected ident"));
    ++pos_;
  }
  return {};
}

Status Reader::read_null() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Null) return std::unexpected(invalid_type("unit"));
  return read_literal("ull");
}

std::expected<bool, JsonError> Reader::read_bool() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Boolean) return std::unexpected(invalid_type("a boolean"));
  bool value = current() == 't';
  auto status = read_literal(value ? "rue" : "alse");
  if (!status) return std::unexpected(status.error());
  return value;
}

// Needs pos_ on a '-' or a digit. The grammar is checked first and the value computed afterwards
// from the same bytes. A null out stops after the grammar, so a skipped 1e999 passes although
// reading it fails.
Status Reader::scan_number(Number* out) {
  std::size_t start = pos_;
  bool negative = current() == '-';
  if (negative) ++pos_;
  if (at_end()) return std::unexpected(error("invalid number"));
  if (current() == '0') {
    ++pos_;
    // A leading zero must stand alone, so "01" fails at column 2.
    if (!at_end() && is_digit(current())) return std::unexpected(error_at_next("invalid number"));
  } else if (is_digit(current())) {
    while (!at_end() && is_digit(current())) ++pos_;
  } else {
    return std::unexpected(error_at_next("invalid number"));
  }
  std::size_t integer_end = pos_;
  bool is_float = false;
  if (!at_end() && current() == '.') {
    ++pos_;
    if (at_end() || !is_digit(current())) return std::unexpected(error_at_next("invalid number"));
    while (!at_end() && is_digit(current())) ++pos_;
    is_float = true;
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    ++pos_;
    if (!at_end() && (current() == '+' || current() == '-')) ++pos_;
    if (at_end() || !is_digit(current())) return std::unexpected(error_at_next("invalid number"));
    while (!at_end() && is_digit(current())) ++pos_;
    is_float = true;
  }
  if (out == nullptr) return {};

  if (!is_float) {
    std::uint64_t value = 0;
    bool fits = true;
    for (std::size_t i = start + (negative ? 1 : 0); i < integer_end; ++i) {
      auto digit = static_cast<std::uint64_t>(text_[i] - '0');
      // Tests before multiplying, so nothing wraps. In 18446744073709551616 the last digit 6 sets
      // the limit to 1844674407370955160, one less than the value held, so it does not fit; with a
      // last digit of 5 it would.
      if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        fits = false;
        break;
      }
      value = value * 10 + digit;
    }
    if (fits && !negative) {
      *out = Number::from_unsigned(value);
      return {};
    }
    // The lowest int64 has a magnitude of 2^63, which has no positive int64 to negate and is
    // therefore set directly. Minus zero, which an integer cannot hold, and lower values go on to
    // become doubles.
    constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
    if (fits && value != 0 && value <= min_magnitude) {
      std::int64_t v = value == min_magnitude ? std::numeric_limits<std::int64_t>::min()
                                              : -static_cast<std::int64_t>(value);
      *out = Number::from_negative(v);
      return {};
    }
  }
  std::string_view text = text_.substr(start, pos_ - start);
  double value = 0.0;
  auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports too large and too small alike and leaves value untouched. 1e400 is refused,
  // while -1e-400 becomes -0.0 and keeps its sign.
  if (result.ec == std::errc::result_out_of_range) {
    if (overflows(text)) return std::unexpected(error("number out of range"));
    value = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc()) {
    return std::unexpected(error("invalid number"));
  }
  *out = Number::from_float(value);
  return {};
}

std::expected<Number, JsonError> Reader::read_number() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Number) return std::unexpected(invalid_type("a number"));
  Number number;
  auto status = scan_number(&number);
  if (!status) return std::unexpected(status.error());
  return number;
}

// Called on a byte of 0x80 or above; moves pos_ past one whole character. Lead bytes 0xC0 and 0xC1
// could only start overlong forms, and those from 0xF5 lie beyond U+10FFFF, so both are refused at
// once.
Status Reader::scan_utf8() {
  unsigned char lead = current();
  std::size_t length = 0;
  std::uint32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return std::unexpected(error_at_next("invalid unicode code point"));
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (pos_ + i >= text_.size()) {
      // A character cut off by the end of the text is reported as an unfinished string, placed at
      // the end.
      pos_ = text_.size();
      return std::unexpected(error("EOF while parsing a string"));
    }
    auto c = static_cast<unsigned char>(text_[pos_ + i]);
    if ((c & 0xC0) != 0x80) {
      // Stands on the byte that broke the sequence, which error_at_next then steps over.
      pos_ += i;
      return std::unexpected(error_at_next("invalid unicode code point"));
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  // The ranges of lead bytes still let some bad forms through: E0 80 80 is an overlong zero, and
  // ED A0 80 decodes to the surrogate U+D800.
  bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  if (overlong || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    pos_ += length;
    return std::unexpected(error("invalid unicode code point"));
  }
  pos_ += length;
  return {};
}

// Starts just after the backslash. A null out checks the escape without storing it, surrogate
// pairs included.
Status Reader::scan_escape(std::string* out) {
  if (at_end()) return std::unexpected(error("EOF while parsing a string"));
  char c = text_[pos_++];
  char plain = 0;
  switch (c) {
    case '"':
    case '\\':
    case '/':
      plain = c;
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u':
      break;
    default:
      return std::unexpected(error("invalid escape"));
  }
  if (c != 'u') {
    if (out) *out += plain;
    return {};
  }
  // Takes exactly four digits and leaves pos_ after them, so that a second escape can be looked
  // for right there.
  auto hex4 = [this]() -> std::expected<std::uint32_t, JsonError> {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      if (at_end()) return std::unexpected(error("EOF while parsing a string"));
      int digit = hex_value(current());
      if (digit < 0) return std::unexpected(error_at_next("invalid escape"));
      ++pos_;
      value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    return value;
  };
  auto first = hex4();
  if (!first) return std::unexpected(first.error());
  std::uint32_t cp = *first;
  // A trailing surrogate has meaning only after a leading one, whose branch below takes both
  // escapes together.
  if (cp >= 0xDC00 && cp <= 0xDFFF) {
    return std::unexpected(error("lone trailing surrogate in hex escape"));
  }
  if (cp >= 0xD800 && cp <= 0xDBFF) {
    // The length is tested before the two characters are looked at. A text that ends here is
    // reported as a lone surrogate, not as an unfinished string.
    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
      return std::unexpected(error("lone leading surrogate in hex escape"));
    }
    pos_ += 2;
    auto second = hex4();
    if (!second) return std::unexpected(second.error());
    if (*second < 0xDC00 || *second > 0xDFFF) {
      return std::unexpected(error("lone leading surrogate in hex escape"));
    }
    // Each half gives ten bits: D83D and DE00 leave 3D and 200, and 10000 + F400 + 200 is U+1F600
    // (all hexadecimal).
    cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
  }
  if (out) append_utf8(*out, static_cast<char32_t>(cp));
  return {};
}

// Needs pos_ on the opening quote and ends after the closing one. The text is appended to out,
// which is not cleared; with a null out it is only checked.
Status Reader::scan_string(std::string* out) {
  ++pos_;  // the opening quote
  for (;;) {
    std::size_t run = pos_;
    while (pos_ < text_.size()) {
      auto c = static_cast<unsigned char>(text_[pos_]);
      // Plain ASCII is passed over in one run and copied at once; the loop stops at a byte that
      // needs its own handling.
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    // The run must be stored before the byte that ended it is handled, or the text in front of an
    // escape would be lost.
    if (out) out->append(text_.data() + run, pos_ - run);
    if (at_end()) return std::unexpected(error("EOF while parsing a string"));
    unsigned char c = current();
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c == '\\') {
      ++pos_;
      auto status = scan_escape(out);
      if (!status) return status;
    } else if (c < 0x20) {
      return std::unexpected(
          error_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
    } else {
      std::size_t start = pos_;
      auto status = scan_utf8();
      if (!status) return status;
      // Copied only once scan_utf8 has accepted the bytes, so no malformed UTF-8 reaches out.
      if (out) out->append(text_.data() + start, pos_ - start);
    }
  }
}

std::expected<std::string, JsonError> Reader::read_string() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::String) return std::unexpected(invalid_type("a string"));
  std::string text;
  auto status = scan_string(&text);
  if (!status) return std::unexpected(status.error());
  return text;
}

// True leaves pos_ at the next element, false leaves it after the bracket. For the first element
// no comma is expected, so in "[,1]" the comma is left for the value's reader, whose peek refuses
// it.
std::expected<bool, JsonError> Reader::array_step(bool first) {
  skip_whitespace();
  if (at_end()) return std::unexpected(error("EOF while parsing a list"));
  if (current() == ']') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (current() != ',') return std::unexpected(error_at_next("expected `,` or `]`"));
    ++pos_;
    skip_whitespace();
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    // Tested here because the next call would take the bracket for a normal end: "[1,]" fails at
    // column 4.
    if (current() == ']') return std::unexpected(error_at_next("trailing comma"));
  }
  return true;
}

// Works like array_step, but on true it has also taken the key and the colon, so the value comes
// next. Keys are not compared with earlier ones; a null key is checked and dropped.
std::expected<bool, JsonError> Reader::object_step(bool first, std::string* key) {
  skip_whitespace();
  if (at_end()) return std::unexpected(error("EOF while parsing an object"));
  if (current() == '}') {
    ++pos_;
    return false;
  }
  if (!first) {
    if (current() != ',') return std::unexpected(error_at_next("expected `,` or `}`"));
    ++pos_;
    skip_whitespace();
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (current() == '}') return std::unexpected(error_at_next("trailing comma"));
  }
  if (current() != '"') return std::unexpected(error_at_next("key must be a string"));
  auto status = scan_string(key);
  if (!status) return std::unexpected(status.error());
  skip_whitespace();
  if (at_end()) return std::unexpected(error("EOF while parsing an object"));
  if (current() != ':') return std::unexpected(error_at_next("expected `:`"));
  ++pos_;
  return true;
}

// After success the caller goes on with next_element until it gives false, which lowers depth_
// again. Between two calls it must read or skip the element, or the comma would not be found.
Status Reader::begin_array() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Array) return std::unexpected(invalid_type("a sequence"));
  if (depth_ >= max_depth) return std::unexpected(error_at_next("recursion limit exceeded"));
  ++pos_;
  ++depth_;
  just_opened_ = true;
  return {};
}

std::expected<bool, JsonError> Reader::next_element() {
  bool first = just_opened_;
  // Cleared before the element is read: an inner container sets the flag anew and its own first
  // step clears it, so the outer one then expects a comma.
  just_opened_ = false;
  auto more = array_step(first);
  // Only a closing bracket lowers the depth; an error leaves it as it was.
  if (more && !*more) --depth_;
  return more;
}

Status Reader::begin_object() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind != Kind::Object) return std::unexpected(invalid_type("a map"));
  if (depth_ >= max_depth) return std::unexpected(error_at_next("recursion limit exceeded"));
  ++pos_;
  ++depth_;
  just_opened_ = true;
  return {};
}

// An empty optional means the end of the object, which keeps it apart from an empty key. After a
// key the caller must read or skip its value before calling again.
std::expected<std::optional<std::string>, JsonError> Reader::next_key() {
  bool first = just_opened_;
  just_opened_ = false;
  std::string key;
  auto more = object_step(first, &key);
  if (!more) return std::unexpected(more.error());
  if (!*more) {
    --depth_;
    return std::nullopt;
  }
  return std::optional<std::string>(std::move(key));
}

// Keeps its own stack instead of calling itself, so deep nesting costs heap and not call stack,
// and does not count towards max_depth. The text skipped must still be well formed.
Status Reader::skip_value() {
  std::vector<bool> open;  // the skipped containers still open; true for an object
  bool first = false;
  for (;;) {
    auto kind = peek();
    if (!kind) return std::unexpected(kind.error());
    Status status;
    switch (*kind) {
      case Kind::Null:
        status = read_literal("ull");
        break;
      case Kind::Boolean:
        status = read_literal(current() == 't' ? "rue" : "alse");
        break;
      case Kind::Number:
        status = scan_number(nullptr);
        break;
      case Kind::String:
        status = scan_string(nullptr);
        break;
      case Kind::Array:
      case Kind::Object:
        ++pos_;
        open.push_back(*kind == Kind::Object);
        // Tells the step below that no comma comes before the first element.
        first = true;
        break;
    }
    if (!status) return status;
    // Move on to the next value to read, closing every container that ends here.
    for (;;) {
      if (open.empty()) return {};
      auto more = open.back() ? object_step(first, nullptr) : array_step(first);
      // A container that has just closed is itself an element of the one around it. In "[[],2]"
      // the inner one ends, is popped, and the outer step then expects the comma before 2.
      first = false;
      if (!more) return std::unexpected(more.error());
      if (*more) break;
      open.pop_back();
    }
  }
}

Status Reader::finish() {
  skip_whitespace();
  if (!at_end()) return std::unexpected(error_at_next("trailing characters"));
  return {};
}

// Uses up what it describes, which sets the place of the resulting error: after a whole scalar,
// but just after the opening bracket of a container.
std::expected<std::string, JsonError> Reader::describe_value() {
  auto kind = peek();
  if (!kind) return std::unexpected(kind.error());
  switch (*kind) {
    case Kind::Null: {
      auto status = read_literal("ull");
      if (!status) return std::unexpected(status.error());
      return std::string("null");
    }
    case Kind::Boolean: {
      bool value = current() == 't';
      auto status = read_literal(value ? "rue" : "alse");
      if (!status) return std::unexpected(status.error());
      return std::string(value ? "boolean `true`" : "boolean `false`");
    }
    case Kind::Number: {
      Number number;
      auto status = scan_number(&number);
      if (!status) return std::unexpected(status.error());
      return describe_number(number);
    }
    case Kind::String: {
      std::string text;
      auto status = scan_string(&text);
      if (!status) return std::unexpected(status.error());
      return "string " + quoted_text(text);
    }
    case Kind::Array:
      ++pos_;
      return std::string("sequence");
    case Kind::Object:
      ++pos_;
      return std::string("map");
  }
  return std::string("value");
}

// The value is described before the error is built, because that moves pos_. Reading 5 as a string
// gives "invalid type: integer `5`, expected a string" at column 1. A malformed value gives its
// own syntax error instead, so "tru" is reported as cut short.
JsonError Reader::invalid_type(std::string_view expected) {
  auto found = describe_value();
  if (!found) return found.error();
  std::string message = "invalid type: ";
  message += *found;
  message += ", expected ";
  message += expected;
  return error(std::move(message));
}

}  // namespace quorl::json
