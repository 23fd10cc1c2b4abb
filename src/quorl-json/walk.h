// Walking a text with the pull reader while keeping only some of it: the parts of the wanted
// kind are visited, any other value is read over as pass_value reads it (the same checks and
// errors as a whole-text parse, every array and object counted towards the nesting limit).
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "quorl-json/json_error.h"
#include "quorl-json/reader.h"

namespace quorl::json {

// True when the next value is of `kind`; any other value is read over and the answer is false.
std::expected<bool, JsonError> next_is(Reader& reader, Kind kind);

// The next value when it is a string; any other value is read over and gives nothing.
std::expected<std::optional<std::string>, JsonError> read_if_string(Reader& reader);

// Opens the next value when it is of `kind` (Array or Object) and answers true, or reads it over
// and answers false.
std::expected<bool, JsonError> open_if(Reader& reader, Kind kind);

// Calls `each` at every element of an array (the reader standing before it) and answers true, or
// reads over any other value and answers false. A failure of `each` ends the walk with it.
template <class Each>
std::expected<bool, JsonError> for_each_element(Reader& reader, Each&& each) {
  auto opened = open_if(reader, Kind::Array);
  if (!opened || !*opened) return opened;
  for (;;) {
    auto more = reader.next_element();
    if (!more) return std::unexpected(more.error());
    if (!*more) return true;
    if (Status done = each(); !done) return std::unexpected(done.error());
  }
}

// Calls `member` with the key of every member of an object (the reader standing before its
// value) and answers true, or reads over any other value and answers false.
template <class Member>
std::expected<bool, JsonError> for_each_member(Reader& reader, Member&& member) {
  auto opened = open_if(reader, Kind::Object);
  if (!opened || !*opened) return opened;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return true;
    if (Status done = member(**key); !done) return std::unexpected(done.error());
  }
}

}  // namespace quorl::json
