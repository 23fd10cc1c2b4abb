// Runs a program as a child process, with a bounded wait, for tests of the built binaries.
#pragma once

#include <optional>

#include "quorl-platform/child_process.h"

namespace quorl {

using ProgramRun = ChildProcessRun;

// The exit status, or nothing when the program did not end normally within the limit (it is
// killed then).
inline std::optional<int> run_program(const ProgramRun& run) { return run_child_process(run); }

}  // namespace quorl
