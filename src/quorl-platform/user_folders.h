// The user's standard folders for application data and settings on systems that follow the XDG
// base-directory rules (every system but Windows, where the program is told its folder through
// LOCALAPPDATA).
#pragma once

#include <filesystem>
#include <optional>

namespace quorl {

// True where the user's folders come from the XDG rules below; false on Windows.
#ifdef _WIN32
inline constexpr bool user_folders_follow_xdg = false;
#else
inline constexpr bool user_folders_follow_xdg = true;
#endif

// The user's home folder: HOME when it is set and not empty, else the home of the user's account
// entry. Nothing when neither gives one, and always nothing on Windows.
std::optional<std::filesystem::path> home_folder();

// $XDG_DATA_HOME when it is an absolute path (a relative one is ignored, as XDG asks), else
// ~/.local/share. Nothing without a home folder, and always nothing on Windows.
std::optional<std::filesystem::path> user_data_home();

// $XDG_CONFIG_HOME when it is an absolute path, else ~/.config. Nothing without a home folder,
// and always nothing on Windows.
std::optional<std::filesystem::path> user_config_home();

}  // namespace quorl
