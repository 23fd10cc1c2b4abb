// This program's own executable started again as a short-lived helper of itself: the parent runs
// it with a mode and arguments and reads what it reports over a pipe; the helper recognises
// itself at the start of main. A helper never outlives the process that started it: it is ended
// by the system as soon as that process ends, however it ends (on Linux through the parent-death
// signal, on Windows through a job object that closes with the process).
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "quorl-platform/child_process.h"

namespace quorl {

struct HelperOutcome {
  ChildEnd end;  // how the helper ended (child_end_display tells it)
  // What the helper wrote to its report channel, at most the limit given to run_self_helper.
  std::string report;
  // True when a stop was requested: the helper was ended then (or, when the request came first,
  // never started), and `end` says no more than how it was ended.
  bool given_up = false;
};

// Starts this program's own executable in `mode` with `args` (UTF-8 texts, each handed over as one
// argument of its own, never through a shell), keeps the first `report_limit` bytes that the
// helper writes to its report channel, and waits until it has ended. A stop requested through
// `stop` ends the helper at once (the requesting thread does that, inside request_stop) and the
// wait with it. Fails only when the helper cannot be started; how it ended is the outcome.
std::expected<HelperOutcome, std::string> run_self_helper(std::string_view mode,
                                                          std::span<const std::string> args,
                                                          std::size_t report_limit,
                                                          std::stop_token stop = {});

// The request of a helper started by run_self_helper.
struct HelperRequest {
  std::string mode;
  std::vector<std::string> args;
  // The write end of the report channel (a descriptor or a handle value).
  std::intptr_t channel = -1;
};

// In a process that run_self_helper started: its request, read from the process's own command
// line. On Linux it also asks the system to end this process when its parent ends, and ends it at
// once when the parent has ended already; on Windows it turns off the system's error dialogs for
// this process, so that a crash ends it at once. Nothing in any other process.
std::optional<HelperRequest> take_helper_request();

// Writes `text` to the report channel; safe in a failing process (one plain write, no allocation).
void write_helper_report(std::intptr_t channel, std::string_view text) noexcept;

// Ends the helper at once with `code`: no destructors, no exit handlers, no flushing.
[[noreturn]] void end_helper(int code) noexcept;

}  // namespace quorl
