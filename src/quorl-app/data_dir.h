// The per-user folder that holds every file of the program: conversations.json, token, models.
#pragma once

#include <filesystem>

namespace quorl {

// LOCALAPPDATA joined with "quorl" ("quorl" when the variable is set but empty). When it is
// unset: the user's XDG data folder joined with "quorl" ($XDG_DATA_HOME/quorl, else
// ~/.local/share/quorl) on systems that have one, and "./quorl" under the working folder on
// Windows or without a home folder. Worked out anew at every call; creates nothing.
std::filesystem::path data_dir();

}  // namespace quorl
