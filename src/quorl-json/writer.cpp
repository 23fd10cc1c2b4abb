/*
 * Builds JSON text by appending to one string, while a stack with one flag per open container
 * decides on commas, line breaks and indentation. Keys and values alike go through before_value
 * first, which places the separator and updates that state. The nesting is the caller's to keep:
 * each begin needs its end, and each key is followed by one value.
 */
#include "quorl-json/writer.h"

#include <charconv>
#include <cmath>

#include "quorl-json/value.h"

namespace quorl::json {

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  // Start of the stretch not yet copied; it is appended in one piece when an escape or the end of
  // the text is reached.
  std::size_t run = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, because bytes of non-ASCII characters would be negative in a signed char and pass
    // for control characters.
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        // Two digits are enough, as only control characters get here: 0x1f gives 1 and f.
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

Writer::Writer(Layout layout, std::size_t reserve) : layout_(layout) { out_.reserve(reserve); }

void Writer::new_line() {
  out_ += '\n';
  out_.append(2 * has_items_.size(), ' ');
}

void Writer::before_value() {
  // The comma and line break were already placed before the key, so its value follows on the same
  // line.
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_items_.empty()) return;
  if (has_items_.back()) out_ += ',';
  has_items_.back() = true;
  if (layout_ == Layout::Pretty) new_line();
}

void Writer::open(char bracket) {
  before_value();
  out_ += bracket;
  has_items_.push_back(false);
}

void Writer::close(char bracket) {
  bool had_items = !has_items_.empty() && has_items_.back();
  // Popped before the line break, so that the bracket stands one level further out than the items:
  // closing the inner of two containers indents by 2 blanks, not 4.
  if (!has_items_.empty()) has_items_.pop_back();
  if (had_items && layout_ == Layout::Pretty) new_line();
  out_ += bracket;
}

void Writer::begin_object() { open('{'); }
void Writer::end_object() { close('}'); }
void Writer::begin_array() { open('['); }
void Writer::end_array() { close(']'); }

void Writer::key(std::string_view key) {
  before_value();
  append_json_string(out_, key);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void Writer::number(std::uint64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::number(std::int64_t value) {
  before_value();
  out_ += std::to_string(value);
}

void Writer::number(double value) {
  before_value();
  if (!std::isfinite(value)) {
    out_ += "null";
    return;
  }
  // The shortest form of a double needs at most 24 characters, so the conversion always fits.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out_ += text;
  // Keeps a whole number recognisable as a float: 5.0 comes out of to_chars as "5" and is written
  // "5.0", while "1e+30" stays as it is.
  if (text.find_first_of(".e") == std::string_view::npos) out_ += ".0";
}

void Writer::boolean(bool value) {
  before_value();
  out_ += value ? "true" : "false";
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::value(const Value& value) {
  if (const bool* b = value.as_bool()) {
    boolean(*b);
  } else if (const Number* n = value.as_number()) {
    switch (n->kind) {
      case Number::Kind::Unsigned:
        number(n->unsigned_value);
        break;
      case Number::Kind::Negative:
        number(n->negative_value);
        break;
      case Number::Kind::Float:
        number(n->float_value);
        break;
    }
  } else if (const std::string* s = value.as_string()) {
    string(*s);
  } else if (const Value::Array* a = value.as_array()) {
    begin_array();
    for (const Value& element : *a) this->value(element);
    end_array();
  } else if (const Value::Object* o = value.as_object()) {
    begin_object();
    for (const auto& [k, v] : *o) {
      key(k);
      this->value(v);
    }
    end_object();
  } else {
    null();
  }
}

std::string to_compact(const Value& value) {
  Writer writer(Layout::Compact);
  writer.value(value);
  return std::move(writer).take();
}

std::string to_pretty(const Value& value) {
  Writer writer(Layout::Pretty);
  writer.value(value);
  return std::move(writer).take();
}

}  // namespace quorl::json
