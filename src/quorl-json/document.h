// Reading one whole text: a single JSON value with only whitespace (blank, tab, line feed,
// carriage return) around it.
#pragma once

#include <string_view>
#include <type_traits>
#include <utility>

#include "quorl-json/reader.h"

namespace quorl::json {

// Reads the text's one value with `read` (Reader& -> std::expected<V, JsonError>), e.g.
// json::parse(text, read_blob); anything but whitespace after it fails with
// "trailing characters". Every error carries its place.
template <class Read>
std::invoke_result_t<Read&, Reader&> parse(std::string_view text, Read&& read) {
  Reader reader(text);
  auto value = read(reader);
  if (!value) return std::unexpected(reader.place(std::move(value.error())));
  auto end = reader.finish();
  if (!end) return std::unexpected(std::move(end.error()));
  return value;
}

}  // namespace quorl::json
