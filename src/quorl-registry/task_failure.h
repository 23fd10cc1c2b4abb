// How a blocking-pool task that did not run to completion is described.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace quorl::runtime {

struct TaskFailure {
  enum class Kind { Cancelled, Panicked };
  Kind kind = Kind::Panicked;
  std::uint64_t id = 0;                // the task's number, unique within the process
  std::optional<std::string> message;  // what the fault said, when it said anything

  bool operator==(const TaskFailure&) const = default;
};

// "task {} was cancelled", "task {} panicked", or "task {} panicked with message {}" with the
// message as a quoted string with backslash escapes.
std::string task_failure_display(const TaskFailure& failure);

// The failure of task `id` that ended with this exception: a std::exception gives its what() as
// the message, anything else no message.
TaskFailure task_failure_from_exception(std::uint64_t id, std::exception_ptr fault);

// A fresh task number (1, 2, 3, ...).
std::uint64_t next_task_id();

}  // namespace quorl::runtime
