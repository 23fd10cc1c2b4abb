// The process environment, read and written as UTF-8 texts (on Windows through the wide-character
// API on the system's environment block, so that values outside the ANSI code page survive).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorl {

// Whether two variable names that differ only in letter case name one variable (Windows).
#ifdef _WIN32
inline constexpr bool environment_names_ignore_case = true;
#else
inline constexpr bool environment_names_ignore_case = false;
#endif

// The variable's value; nothing when it is unset or its value is not valid Unicode.
std::optional<std::string> environment_text(std::string_view name);

// The variable's value as a path, taken as the system holds it; nothing when it is unset.
std::optional<std::filesystem::path> environment_path(std::string_view name);

// Sets the variable to `value`, or removes it when there is none.
void set_environment(std::string_view name, const std::optional<std::string>& value);

}  // namespace quorl
