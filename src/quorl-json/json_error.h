// The one error of the JSON layer: a message and the place in the text where reading stopped.
#pragma once

#include <cstddef>
#include <expected>
#include <string>

namespace quorl::json {

struct JsonError {
  std::string message;
  // Lines count from 1; the column is the number of characters read on that line, so a fault in
  // the first character is column 1 and an empty text stops at column 0. Line 0 marks an error
  // that has no place yet: the reader that passes it on gives it the place where it stands.
  std::size_t line = 0;
  std::size_t column = 0;

  // An error raised by a field reader with its own message ("invalid digest: ..."), placed later
  // by the record reader that called it.
  static JsonError custom(std::string message) { return JsonError{std::move(message), 0, 0}; }

  bool positioned() const { return line != 0; }
  bool operator==(const JsonError&) const = default;
};

// "message at line L column C"; only the message for an error without a place.
std::string json_error_display(const JsonError& error);

// The result of a read that gives nothing back.
using Status = std::expected<void, JsonError>;

}  // namespace quorl::json
