// Where the running program's executable lies.
#pragma once

#include <filesystem>
#include <optional>

namespace quorl {

// The folder holding the running program's executable; nothing when the system cannot tell.
std::optional<std::filesystem::path> executable_folder();

}  // namespace quorl
