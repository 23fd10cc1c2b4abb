// Runs a program as a child process, with a bounded wait, for tests of the built binaries and for
// benchmarks that time other programs.
#pragma once

#include <chrono>
#include <optional>

#include "quorl-platform/child_process.h"

namespace quorl {

// The program and what it is given (a relative program path is taken against this process's
// current folder, whatever the working folder), and how long it may run.
struct ProgramRun : ChildProgram {
  std::chrono::seconds limit{60};
};

// The exit status, or nothing when the program could not be started, did not end within the
// limit (it is killed then) or was ended by a signal.
std::optional<int> run_program(const ProgramRun& run);

}  // namespace quorl
