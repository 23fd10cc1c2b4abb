// Reading the process's environment variables, as UTF-8 texts or as paths.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace quorl {

// The variable's value as UTF-8; nothing when it is unset or not valid Unicode. A variable that
// is set but empty gives the empty text.
std::optional<std::string> environment_text(const char* name);

// The variable's value as a path, as the system gives it (no check of its characters); nothing
// when it is unset. A variable that is set but empty gives the empty path.
std::optional<std::filesystem::path> environment_path(const char* name);

}  // namespace quorl
