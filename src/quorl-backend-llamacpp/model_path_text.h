// A model path as the UTF-8 text that llama.cpp opens.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace quorl {

// The path as NUL-free UTF-8 text, or the reason it has none: "failed to convert path {} to str"
// or "null byte in string nul byte found in provided data at position: {}".
std::expected<std::string, std::string> model_path_text(const std::filesystem::path& path);

}  // namespace quorl
