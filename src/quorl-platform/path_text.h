// A path as UTF-8 text, for messages and for interfaces that take UTF-8 file names.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorl {

// The path's text; nothing when the system's form of it is not valid Unicode (bytes that are not
// UTF-8, or on Windows an unpaired surrogate).
std::optional<std::string> path_utf8(const std::filesystem::path& path);

// The path's text with every part that is not valid Unicode shown as U+FFFD.
std::string path_utf8_lossy(const std::filesystem::path& path);

}  // namespace quorl
