// Writing a whole file so that readers see either the old content or the new, never a mixture.
#pragma once

#include <expected>
#include <filesystem>
#include <string_view>

#include "quorl-platform/io_error.h"

namespace quorl {

// Writes `content` to a temporary file in the target's folder, flushes it to disk and renames it
// over `target`. The folder must exist. On failure the target is untouched and no temporary file
// is left behind.
std::expected<void, IoError> atomic_write_file(const std::filesystem::path& target,
                                               std::string_view content);

}  // namespace quorl
