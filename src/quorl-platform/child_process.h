// Running another program as a child process and waiting for it, with a bounded wait.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quorl {

struct ChildProcessRun {
  std::filesystem::path program;
  std::vector<std::string> args;  // UTF-8, after the program's own name, each one argument
  std::filesystem::path working_folder = ".";
  // Variables set (a value) or removed (nothing) for the child; the rest of the environment stays.
  std::map<std::string, std::optional<std::string>> env;
  std::chrono::seconds limit{60};
  std::optional<std::filesystem::path> stdout_file;  // the child's standard output goes there
  std::optional<std::filesystem::path> stderr_file;  // the child's standard error goes there
};

// The child's exit status, or nothing when it could not be started or did not end normally within
// the limit (it is killed then).
std::optional<int> run_child_process(const ChildProcessRun& run);

#ifdef _WIN32
// Appends one argument to a Windows command line as the C runtime's parser and CommandLineToArgvW
// read it back: in double quotes, with the backslashes before a double quote (and before the
// closing one) doubled.
void append_quoted_argument(std::wstring& line, const std::wstring& arg);
#endif

}  // namespace quorl
