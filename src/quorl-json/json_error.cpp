/*
 * Writes a JSON error as its message and place, leaving the place out while the line is still 0.
 */
#include "quorl-json/json_error.h"

namespace quorl::json {

std::string json_error_display(const JsonError& error) {
  if (!error.positioned()) return error.message;
  std::string text = error.message;
  text += " at line ";
  text += std::to_string(error.line);
  text += " column ";
  text += std::to_string(error.column);
  return text;
}

}  // namespace quorl::json
