/*
 * Numbers blocking-pool tasks, turns an escaped exception into a failure record and words that
 * record for display.
 */
#include "quorl-registry/task_failure.h"

#include "quorl-platform/quoted_text.h"

#include <atomic>

namespace quorl::runtime {

std::string task_failure_display(const TaskFailure& failure) {
  std::string text = "task " + std::to_string(failure.id);
  if (failure.kind == TaskFailure::Kind::Cancelled) {
    return text + " was cancelled";
  }
  text += " panicked";
  if (failure.message) {
    text += " with message " + quoted_text(*failure.message);
  }
  return text;
}

TaskFailure task_failure_from_exception(std::uint64_t id, std::exception_ptr fault) {
  TaskFailure failure{TaskFailure::Kind::Panicked, id, std::nullopt};
  try {
    // Rethrowing a null exception_ptr is undefined, so a null fault skips this and gives a
    // Panicked failure with no message.
    if (fault) {
      std::rethrow_exception(fault);
    }
  } catch (const std::exception& error) {
    failure.message = error.what();
  } catch (...) {
  }
  return failure;
}

std::uint64_t next_task_id() {
  static std::atomic<std::uint64_t> counter{0};
  // Atomic, so concurrent callers get different numbers.
  return ++counter;
}

}  // namespace quorl::runtime
