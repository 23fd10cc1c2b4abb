/*
 * Looks in the environment first and falls back to the account entry for the home folder; the XDG
 * folders in turn fall back to subfolders of that home. On Windows each lookup gives nothing.
 */
#include "quorl-platform/user_folders.h"

#include "quorl-platform/environment.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace quorl {

#ifdef _WIN32

std::optional<std::filesystem::path> home_folder() { return std::nullopt; }
std::optional<std::filesystem::path> user_data_home() { return std::nullopt; }
std::optional<std::filesystem::path> user_config_home() { return std::nullopt; }

#else

namespace {

// The XDG variable when it holds an absolute path, else the home folder joined with `fallback`.
std::optional<std::filesystem::path> xdg_folder(const char* variable, const char* fallback) {
  // An unset, empty or relative value falls through to the home folder.
  if (auto value = environment_path(variable); value && value->is_absolute()) return *value;
  auto home = home_folder();
  if (!home) return std::nullopt;
  return *home / fallback;
}

}  // namespace

std::optional<std::filesystem::path> home_folder() {
  if (auto home = environment_path("HOME"); home && !home->empty()) return *home;
  // getpwuid_r puts the strings that entry points to in this buffer, so pw_dir is copied into a
  // path before the buffer goes.
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry also returns 0, with found left null.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] != '\0') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> user_data_home() {
  return xdg_folder("XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> user_config_home() {
  return xdg_folder("XDG_CONFIG_HOME", ".config");
}

#endif

}  // namespace quorl
