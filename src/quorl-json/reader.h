// A pull reader over JSON text. The caller asks for one value at a time (peek at its kind, then
// read it), walks arrays with begin_array/next_element and objects with begin_object/next_key,
// and skips what it does not want with skip_value. Every failure is a JsonError whose place is
// the line and column where the reader stopped; the messages are fixed texts ("expected value",
// "EOF while parsing a list", "trailing comma", ...).
//
// At most `max_depth` arrays and objects opened through begin_array/begin_object may be open at
// once; the next one fails with "recursion limit exceeded". skip_value does not count: a skipped
// value may nest to any depth and is read without recursion.
//
// Most code does not use the reader directly but declares records (record.h) and reads a whole
// text with parse (document.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "quorl-json/json_error.h"
#include "quorl-json/number.h"

namespace quorl::json {

enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };

class Reader {
 public:
  static constexpr std::size_t max_depth = 127;

  // The reader keeps a view: the text must outlive it.
  explicit Reader(std::string_view text) noexcept : text_(text) {}

  // Skips whitespace and names the kind of the next value without reading it. Fails with
  // "EOF while parsing a value" at the end of the text and "expected value" at a character that
  // cannot start one.
  std::expected<Kind, JsonError> peek();

  Status read_null();
  std::expected<bool, JsonError> read_bool();
  // A number beyond the range of a double fails with "number out of range".
  std::expected<Number, JsonError> read_number();
  // The string's text with its escapes resolved (UTF-8).
  std::expected<std::string, JsonError> read_string();

  // Reads '[' and counts one level of nesting.
  Status begin_array();
  // Moves to the next element of the innermost array: true when one follows (the reader then
  // stands before it), false after the closing ']'.
  std::expected<bool, JsonError> next_element();

  // Reads '{' and counts one level of nesting.
  Status begin_object();
  // Moves to the next member of the innermost object: its key (the ':' after it is read too, so
  // the reader stands before the value), or nothing after the closing '}'.
  std::expected<std::optional<std::string>, JsonError> next_key();

  // Reads over one whole value, checking its syntax, without building it and without recursion.
  Status skip_value();

  // After the top-level value: only whitespace may follow ("trailing characters").
  Status finish();

  // Reads the next value as far as needed to name it in a message, for an invalid-type error:
  // "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"text\"",
  // "sequence", "map".
  std::expected<std::string, JsonError> describe_value();
  // "invalid type: {found}, expected {expected}" for the next value, placed after it.
  JsonError invalid_type(std::string_view expected);

  // An error with the given message at the current place.
  JsonError error(std::string message) const;
  // An error that names the character at the reader (it counts as read) or the end of the text.
  JsonError error_at_next(std::string message);
  // The error itself when it has a place, otherwise the same message at the current place.
  JsonError place(JsonError error) const;

  // The byte offset of the reader in the text.
  std::size_t offset() const { return pos_; }
  std::size_t depth() const { return depth_; }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  unsigned char current() const { return static_cast<unsigned char>(text_[pos_]); }
  void skip_whitespace();

  Status read_literal(std::string_view rest);
  Status scan_number(Number* out);
  Status scan_string(std::string* out);
  Status scan_escape(std::string* out);
  Status scan_utf8();
  std::expected<bool, JsonError> array_step(bool first);
  std::expected<bool, JsonError> object_step(bool first, std::string* key);

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  bool just_opened_ = false;  // nothing read since the last begin_array/begin_object
};

}  // namespace quorl::json
