// The folder that holds the running program's executable.
#pragma once

#include <filesystem>
#include <optional>

namespace quorl {

// Nothing when the executable's path cannot be found.
std::optional<std::filesystem::path> executable_folder();

}  // namespace quorl
