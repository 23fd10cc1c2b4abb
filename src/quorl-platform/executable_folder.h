// Where the running program's executable lies.
#pragma once

#include <filesystem>
#include <optional>

namespace quorl {

// The running program's executable file; nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_path();

// The folder holding the running program's executable; nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_folder();

}  // namespace quorl
