// Builds JSON text in memory, compact or pretty.
//
// Pretty layout: each member or element on its own line, indented by two blanks per level;
// members and elements separated by a comma at the end of the line; the closing bracket on its
// own line at the indentation of the line that opened it; an empty array or object as [] or {};
// a key as "key": value. No line break follows the last character.
//
// Strings escape the quote, the backslash and the control characters below U+0020 (\b, \f, \n,
// \r, \t, the others as \u00XX with lower-case digits); every other character, '/' and non-ASCII
// ones included, is written unchanged.
//
//   json::Writer w(json::Layout::Pretty);
//   w.begin_object();
//   w.key("size");
//   w.number(std::uint64_t{5});
//   w.end_object();
//   std::string text = std::move(w).take();
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::json {

class Value;

enum class Layout : std::uint8_t { Compact, Pretty };

class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact, std::size_t reserve = 128);

  void begin_object();
  void end_object();
  void begin_array();
  void end_array();
  // The key of the next member; its value follows.
  void key(std::string_view key);

  void string(std::string_view text);
  void number(std::uint64_t value);
  void number(std::int64_t value);
  // Finite values in the shortest form that reads back; NaN and the infinities as null.
  void number(double value);
  void boolean(bool value);
  void null();
  void value(const Value& value);

  const std::string& text() const { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void before_value();
  void open(char bracket);
  void close(char bracket);
  void new_line();

  Layout layout_;
  std::string out_;
  std::vector<bool> has_items_;  // one per open array or object
  bool after_key_ = false;
};

// Appends the text as a JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

// The value as one compact line, or in the pretty layout.
std::string to_compact(const Value& value);
std::string to_pretty(const Value& value);

}  // namespace quorl::json
