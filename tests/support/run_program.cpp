/*
 * Starts the child, waits up to its limit and folds each kind of failure into an empty result.
 */
#include "support/run_program.h"

namespace quorl {

std::optional<int> run_program(const ProgramRun& run) {
  auto child = ChildProcess::start(run);
  if (!child) return std::nullopt;
  const auto end = child->wait_at_most(run.limit);
  if (!end || !*end || (*end)->signalled) return std::nullopt;
  return static_cast<int>((*end)->code);
}

}  // namespace quorl
