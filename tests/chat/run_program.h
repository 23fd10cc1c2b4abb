// Runs a program as a child process, with a bounded wait, for tests of the built binaries.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace quorl {

struct ProgramRun {
  std::filesystem::path program;
  std::vector<std::string> args;  // after the program's own name
  std::filesystem::path working_folder = ".";
  std::map<std::string, std::optional<std::string>> env;  // set (value) or removed (nullopt)
  std::chrono::seconds limit{60};
  std::optional<std::filesystem::path> stderr_file;  // the child's standard error goes there
};

// The exit status, or nothing when the program did not end normally within the limit (it is
// killed then).
inline std::optional<int> run_program(const ProgramRun& run) {
  std::vector<std::string> arg_texts{run.program.string()};
  arg_texts.insert(arg_texts.end(), run.args.begin(), run.args.end());
  std::vector<std::string> env_texts;
  for (char** e = environ; *e; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    if (!run.env.contains(name)) env_texts.push_back(entry);
  }
  for (const auto& [name, value] : run.env) {
    if (value) env_texts.push_back(name + "=" + *value);
  }
  std::vector<char*> argv, envp;
  for (auto& a : arg_texts) argv.push_back(a.data());
  for (auto& e : env_texts) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const std::string folder = run.working_folder.string();
  const std::string error_file = run.stderr_file ? run.stderr_file->string() : std::string();

  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    if (!error_file.empty()) {
      const int fd = ::open(error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, 2) < 0) ::_exit(126);
    }
    if (::chdir(folder.c_str()) == 0) ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + run.limit;
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (!WIFEXITED(status)) return std::nullopt;
  return WEXITSTATUS(status);
}

}  // namespace quorl
