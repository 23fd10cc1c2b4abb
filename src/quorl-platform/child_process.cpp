#include "quorl-platform/child_process.h"

#include <thread>

#include "quorl-platform/wide_text.h"
#include "quorl-platform/windows_api.h"

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace quorl {

#ifdef _WIN32

void append_quoted_argument(std::wstring& line, const std::wstring& arg) {
  line += L'"';
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

namespace {

bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The parent's environment block with the run's changes.
std::wstring environment_block(const ChildProcessRun& run) {
  std::vector<std::pair<std::wstring, std::wstring>> changes;
  for (const auto& [name, value] : run.env) {
    changes.emplace_back(wide_from_utf8(name), value ? wide_from_utf8(*value) : std::wstring());
  }
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      // Names start after a leading '=' (the hidden per-drive folders such as "=C:").
      const std::size_t equals = text.find(L'=', 1);
      const std::wstring name = text.substr(0, equals);
      bool changed = false;
      for (const auto& change : changes) changed = changed || same_name(change.first, name);
      if (!changed) block += text + L'\0';
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : run.env) {
    if (value) block += wide_from_utf8(name) + L'=' + wide_from_utf8(*value) + L'\0';
  }
  block += L'\0';
  return block;
}

}  // namespace

std::optional<int> run_child_process(const ChildProcessRun& run) {
  const std::filesystem::path program = std::filesystem::absolute(run.program);
  std::wstring line;
  append_quoted_argument(line, program.native());
  for (const std::string& arg : run.args) {
    line += L' ';
    append_quoted_argument(line, wide_from_utf8(arg));
  }
  std::wstring environment = environment_block(run);
  const std::filesystem::path folder = std::filesystem::absolute(run.working_folder);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  const bool redirected = run.stdout_file || run.stderr_file;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  // The handle of a file the child writes, or the parent's own where there is none.
  const auto output = [&](const std::optional<std::filesystem::path>& file, DWORD own) {
    if (!file) return GetStdHandle(own);
    return CreateFileW(file->c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  const HANDLE out_file = output(run.stdout_file, STD_OUTPUT_HANDLE);
  const HANDLE error_file = output(run.stderr_file, STD_ERROR_HANDLE);
  const auto close_files = [&] {
    if (run.stdout_file && out_file != INVALID_HANDLE_VALUE) CloseHandle(out_file);
    if (run.stderr_file && error_file != INVALID_HANDLE_VALUE) CloseHandle(error_file);
  };
  if (redirected) {
    if ((run.stdout_file && out_file == INVALID_HANDLE_VALUE) ||
        (run.stderr_file && error_file == INVALID_HANDLE_VALUE)) {
      close_files();
      return std::nullopt;
    }
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out_file;
    startup.hStdError = error_file;
  }
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                                      redirected ? TRUE : FALSE, CREATE_UNICODE_ENVIRONMENT,
                                      environment.data(), folder.c_str(), &startup, &process);
  close_files();
  if (!started) return std::nullopt;
  CloseHandle(process.hThread);
  const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(run.limit).count();
  std::optional<int> status;
  if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit)) == WAIT_OBJECT_0) {
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) status = static_cast<int>(code);
  } else {
    TerminateProcess(process.hProcess, 1);
    WaitForSingleObject(process.hProcess, INFINITE);
  }
  CloseHandle(process.hProcess);
  return status;
}

#else

std::optional<int> run_child_process(const ChildProcessRun& run) {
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
  const std::string out_file = run.stdout_file ? run.stdout_file->string() : std::string();
  const std::string error_file = run.stderr_file ? run.stderr_file->string() : std::string();

  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    for (const auto& [file, target] : {std::pair{&out_file, 1}, std::pair{&error_file, 2}}) {
      if (file->empty()) continue;
      const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0 || ::dup2(fd, target) < 0) ::_exit(126);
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

#endif

}  // namespace quorl
