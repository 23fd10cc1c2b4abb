/*
 * Takes the first base folder it finds; the last resort is a relative path, so it follows the
 * working folder.
 */
#include "quorl-app/data_dir.h"

#include "quorl-platform/environment.h"
#include "quorl-platform/user_folders.h"

namespace quorl {

std::filesystem::path data_dir() {
  if (auto base = environment_path("LOCALAPPDATA")) return *base / "quorl";
  if (auto base = user_data_home()) return *base / "quorl";
  return std::filesystem::path(".") / "quorl";
}

}  // namespace quorl
