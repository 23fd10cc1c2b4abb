// The program's command line.
#pragma once

#include <filesystem>

namespace quorl {

// Argument `index` of the command line (0 is the program) as a path, unchanged. On Windows it is
// taken from the wide command line, so that a name outside the ANSI code page survives; `argv`
// serves where that cannot be read. `index` must be below `argc`.
std::filesystem::path command_line_path(int argc, char** argv, int index);

// A program of the Windows GUI subsystem started from a console has no standard error of its own:
// this attaches it to the parent's console, when there is one and standard error leads nowhere, so
// that its messages reach the user. Nothing elsewhere.
void attach_parent_console();

}  // namespace quorl
