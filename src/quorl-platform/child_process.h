// Another program started as a child of this process: what it is given (arguments, working
// folder, environment, standard streams, a report channel), ending it from any thread, and
// waiting for it, with or without a time limit. The same behaviour on every system.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorl-platform/os_handle.h"

namespace quorl {

// How a child ended.
struct ChildEnd {
  // True: ended by a signal (never on Windows, where a crash is an exit code such as 0xC0000005).
  bool signalled = false;
  // The exit code, or the signal's number.
  std::uint32_t code = 0;

  bool succeeded() const { return !signalled && code == 0; }
};

// "exit code 3", "exit code 0xC0000005", "signal 11 (SIGSEGV)".
std::string child_end_display(const ChildEnd& end);

// What a child is started as. Relative paths here (the program, the working folder, the output
// files) are taken against this process's current folder at the start, on every system, whatever
// the child's working folder; the program is never searched for on a PATH.
struct ChildProgram {
  std::filesystem::path program;
  // UTF-8 texts after the program's own name, each handed over as one argument of its own, never
  // through a shell.
  std::vector<std::string> args;
  // The child's working folder; this process's own when there is none.
  std::optional<std::filesystem::path> working_folder;
  // Variables set (a value) or removed (nothing) for the child; the rest of the environment stays.
  std::map<std::string, std::optional<std::string>> env;
  // The child's standard output and error go to these files (made anew, or emptied); elsewhere
  // they are this process's own.
  std::optional<std::filesystem::path> stdout_file;
  std::optional<std::filesystem::path> stderr_file;
  // The child's standard input is the null device instead of this process's own.
  bool input_from_null_device = false;
  // The name the child is told it was started as (its argv[0]); the program's path by default.
  std::optional<std::string> argument_zero;
  // Windows: the child runs no instruction outside a job that the system ends, with every process
  // in it, when this process ends however it ends. (On Linux a child asks for that itself, with
  // the parent-death signal.)
  bool ends_with_this_process = false;
  // Windows: a console program gets no console window.
  bool without_window = false;
};

// A pipe over which a child reports to this process. It is made before the child starts, so that
// the child can be told where its end is; once the child has started, the child holds the only
// write end, and the report ends when the child does.
class ReportChannel {
 public:
  // The reason on failure.
  static std::expected<ReportChannel, std::string> make();

  // The write end as the child finds it: a fixed descriptor on POSIX systems, the inherited
  // handle's value on Windows.
  std::intptr_t child_end() const;

 private:
  friend class ChildProcess;
  ReportChannel(OsHandle read_end, OsHandle write_end)
      : read_end_(std::move(read_end)), write_end_(std::move(write_end)) {}
  OsHandle read_end_;
  OsHandle write_end_;
};

// A running child. Nothing else of this process reaches it: no descriptor or handle beyond its
// standard streams and its report channel. A child that was neither waited for nor seen to end is
// killed and waited for when its ChildProcess goes.
class ChildProcess {
 public:
  // Starts the program; the reason when it cannot be started (no such program, an output file
  // that cannot be made, a working folder that cannot be entered, an argument that is not UTF-8
  // on Windows). On POSIX systems a SIGCHLD setting inherited from whoever started this process
  // that has the system reap children at once (ignored, or SA_NOCLDWAIT) is undone first, so
  // that how a child ended can be learnt.
  static std::expected<ChildProcess, std::string> start(const ChildProgram& program,
                                                        std::optional<ReportChannel> report = {});

  ChildProcess(ChildProcess&&) noexcept;
  ChildProcess& operator=(ChildProcess&&) noexcept;
  ~ChildProcess();

  // Reads the report channel until the child's end closes, keeping the first `limit` bytes (the
  // rest is read and dropped, so the child never blocks on a full pipe); empty without a channel.
  std::string read_report(std::size_t limit);

  // Ends the child at once (SIGKILL; TerminateProcess with exit code 1). Safe from any thread at
  // any time while this object lives, also while another thread waits or reads the report, and
  // also after the child has ended and been waited for: it never reaches another process.
  void kill() noexcept;

  // Waits until the child has ended; blocking, no polling. The reason when the system cannot
  // tell how it ended. Called again, it gives the same end.
  std::expected<ChildEnd, std::string> wait();

  // Waits until the child has ended or `limit` has passed; a child still running then is killed
  // and waited for, and the outcome is nothing.
  std::expected<std::optional<ChildEnd>, std::string> wait_at_most(
      std::chrono::milliseconds limit);

 private:
  struct State;
  explicit ChildProcess(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorl
