// A folder that holds one user's private files (the data folder: conversations, the saved token,
// the model store).
#pragma once

#include <expected>
#include <filesystem>

#include "quorl-platform/io_error.h"

namespace quorl {

// Creates `dir` with every missing parent. On POSIX systems `dir` itself is made with mode 0700,
// and an existing one that we own loses any access it gives to group and others; its parents get
// the usual mode. Elsewhere the folder is made as it is (the user's profile is private already).
// The error names the path: "<system error> at path <dir>".
std::expected<void, IoError> create_private_folder(const std::filesystem::path& dir);

}  // namespace quorl
