// The per-user folder that holds every file of the program: conversations.json, token, models.
#pragma once

#include <filesystem>

namespace quorl {

// LOCALAPPDATA joined with "quorl": "./quorl" when the variable is unset, "quorl" when it is set
// but empty. Worked out anew at every call; creates nothing.
std::filesystem::path data_dir();

}  // namespace quorl
