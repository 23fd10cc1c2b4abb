#include "quorl-platform/self_helper.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <system_error>

#ifdef _WIN32
// windows.h must come first.
#include "quorl-platform/windows_api.h"
// CommandLineToArgvW.
#include <shellapi.h>

#include "quorl-platform/child_process.h"
#include "quorl-platform/executable_folder.h"
#include "quorl-platform/utf8.h"
#include "quorl-platform/wide_text.h"
#else
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>

extern char** environ;
#endif

namespace quorl {
namespace {

// A helper's command line: program, marker, mode, report channel, then the mode's arguments.
constexpr std::string_view kMarker = "--quorl-helper";
constexpr std::size_t kFixedArgs = 4;

std::optional<HelperRequest> request_from(std::vector<std::string> argv) {
  if (argv.size() < kFixedArgs || argv[1] != kMarker) return std::nullopt;
  const std::string& channel_text = argv[3];
  long long channel = -1;
  const auto [end, ec] =
      std::from_chars(channel_text.data(), channel_text.data() + channel_text.size(), channel);
  if (ec != std::errc() || end != channel_text.data() + channel_text.size() || channel < 0) {
    return std::nullopt;
  }
  HelperRequest request;
  request.mode = std::move(argv[2]);
  request.args.assign(std::make_move_iterator(argv.begin() + kFixedArgs),
                      std::make_move_iterator(argv.end()));
  request.channel = static_cast<std::intptr_t>(channel);
  return request;
}

void keep(std::string& report, const char* bytes, std::size_t count, std::size_t limit) {
  if (report.size() < limit) report.append(bytes, std::min(count, limit - report.size()));
}

HelperOutcome given_up_before_start() {
  HelperOutcome outcome;
  outcome.given_up = true;
  return outcome;
}

#ifndef _WIN32

const char* signal_name(int number) {
  switch (number) {
    case SIGABRT:
      return "SIGABRT";
    case SIGSEGV:
      return "SIGSEGV";
    case SIGBUS:
      return "SIGBUS";
    case SIGFPE:
      return "SIGFPE";
    case SIGILL:
      return "SIGILL";
    case SIGKILL:
      return "SIGKILL";
    case SIGTERM:
      return "SIGTERM";
    case SIGTRAP:
      return "SIGTRAP";
    case SIGSYS:
      return "SIGSYS";
    case SIGXCPU:
      return "SIGXCPU";
    case SIGXFSZ:
      return "SIGXFSZ";
    default:
      return nullptr;
  }
}

std::string errno_text(const std::string& what, int error) {
  return what + ": " + std::generic_category().message(error);
}

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// The helper finds the report channel's write end as this descriptor.
constexpr int kHelperChannel = 3;

// An ignored SIGCHLD (inherited from whoever started this program) makes the system reap every
// child at once, so that how a helper ended could never be learnt: children are made waitable
// again. This program itself never asks for that setting.
void keep_children_waitable() {
  struct sigaction current {};
  if (::sigaction(SIGCHLD, nullptr, &current) != 0) return;
  const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
  if (!ignored && (current.sa_flags & SA_NOCLDWAIT) == 0) return;
  if (ignored) {
    current.sa_handler = SIG_DFL;
    sigemptyset(&current.sa_mask);
  }
  current.sa_flags &= ~SA_NOCLDWAIT;
  ::sigaction(SIGCHLD, &current, nullptr);
}

// The system ends this helper when the thread that started it ends, which happens only with
// the whole parent process (the thread waits for the helper until it has ended). A parent that
// ended before the request took effect is seen in the report channel: nobody reads it any more.
void end_with_the_parent(std::intptr_t channel) {
#ifdef __linux__
  (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd report{static_cast<int>(channel), POLLOUT, 0};
  if (::poll(&report, 1, 0) == 1 && (report.revents & POLLERR) != 0) ::_exit(1);
#else
  (void)channel;
#endif
}

#else

std::string windows_error(const std::string& what, DWORD error) {
  return what + ": Windows error " + std::to_string(error);
}

struct Handle {
  HANDLE value = nullptr;
  ~Handle() { close(); }
  void close() {
    if (value != nullptr && value != INVALID_HANDLE_VALUE) CloseHandle(value);
    value = nullptr;
  }
};

// The job of every helper of this process. Its one handle is this process's own and is never
// inherited: when the process ends, however it ends, the handle closes and the system ends every
// process in the job. Nothing when the system cannot make one.
HANDLE helper_job() {
  static const HANDLE job = [] {
    HANDLE made = CreateJobObjectW(nullptr, nullptr);
    if (made == nullptr) return made;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits,
                                 sizeof limits)) {
      CloseHandle(made);
      return HANDLE(nullptr);
    }
    return made;
  }();
  return job;
}

#endif

}  // namespace

std::string helper_end_display(const HelperEnd& end) {
  if (end.signalled) {
    std::string text = "signal " + std::to_string(end.code);
#ifndef _WIN32
    if (const char* name = signal_name(static_cast<int>(end.code)))
      text += std::string(" (") + name + ")";
#endif
    return text;
  }
  if (end.code <= 255) return "exit code " + std::to_string(end.code);
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(end.code));
  return std::string("exit code ") + hex;
}

#ifndef _WIN32

std::expected<HelperOutcome, std::string> run_self_helper(std::string_view mode,
                                                          std::span<const std::string> args,
                                                          std::size_t report_limit,
                                                          std::stop_token stop) {
  if (stop.stop_requested()) return given_up_before_start();
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text("cannot make a pipe", errno));
  Descriptor read_end{fds[0]};
  Descriptor write_end{fds[1]};
  if (write_end.fd == kHelperChannel) {
    // dup2 onto itself would keep close-on-exec: move it out of the way first.
    const int moved = ::fcntl(write_end.fd, F_DUPFD_CLOEXEC, kHelperChannel + 1);
    if (moved < 0) return std::unexpected(errno_text("cannot make a pipe", errno));
    write_end.close();
    write_end.fd = moved;
  }

  // Run the file of this very process, even when its name has been replaced since it started.
  const char* self = "/proc/self/exe";
  std::string program(4096, '\0');
  const ssize_t length = ::readlink(self, program.data(), program.size());
  program.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
  if (program.empty()) program = self;

  std::vector<std::string> argv_text{program, std::string(kMarker), std::string(mode),
                                     std::to_string(kHelperChannel)};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);

  SpawnActions spawn;
  int failed = posix_spawn_file_actions_adddup2(&spawn.actions, write_end.fd, kHelperChannel);
  if (!failed)
    failed =
        posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of this process reaches the helper.
  if (!failed)
    failed = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, kHelperChannel + 1);
#endif
  if (failed) return std::unexpected(errno_text("cannot start a helper process", failed));

  keep_children_waitable();
  pid_t pid = 0;
  failed = ::posix_spawn(&pid, self, &spawn.actions, nullptr, argv.data(), environ);
  if (failed) return std::unexpected(errno_text("cannot start a helper process", failed));
  // From here the helper holds the only write end: the pipe ends when the helper does.
  write_end.close();

  HelperOutcome outcome;
  std::atomic<bool> ended_here{false};
  {
    // The helper is not reaped before this callback is gone, so its process id still names it.
    const std::stop_callback end_on_stop(stop, [pid, &ended_here] {
      ended_here = true;
      ::kill(pid, SIGKILL);
    });
    char buffer[4096];
    for (;;) {
      const ssize_t n = ::read(read_end.fd, buffer, sizeof buffer);
      if (n > 0) {
        keep(outcome.report, buffer, static_cast<std::size_t>(n), report_limit);
      } else if (n == 0 || errno != EINTR) {
        break;
      }
    }
    read_end.close();
  }  // a callback running on another thread has finished once this one is destroyed
  outcome.given_up = ended_here;

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR)
      return std::unexpected(errno_text("cannot wait for a helper process", errno));
  }
  if (WIFSIGNALED(status)) {
    outcome.end = {true, static_cast<std::uint32_t>(WTERMSIG(status))};
  } else {
    outcome.end = {false, static_cast<std::uint32_t>(WEXITSTATUS(status))};
  }
  return outcome;
}

std::optional<HelperRequest> take_helper_request() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  if (!file) return std::nullopt;
  const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> argv;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    argv.emplace_back(all, start, end - start);
    start = end + 1;
  }
  auto request = request_from(std::move(argv));
  if (request) end_with_the_parent(request->channel);
  return request;
}

void write_helper_report(std::intptr_t channel, std::string_view text) noexcept {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(static_cast<int>(channel), data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
}

void end_helper(int code) noexcept { ::_exit(code); }

#else

std::expected<HelperOutcome, std::string> run_self_helper(std::string_view mode,
                                                          std::span<const std::string> args,
                                                          std::size_t report_limit,
                                                          std::stop_token stop) {
  if (stop.stop_requested()) return given_up_before_start();
  const auto executable = executable_path();
  if (!executable) {
    return std::unexpected(windows_error("cannot find the program's own file", GetLastError()));
  }
  const std::wstring program = executable->native();

  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  Handle read_end;
  Handle write_end;
  if (!CreatePipe(&read_end.value, &write_end.value, &inheritable, 0)) {
    return std::unexpected(windows_error("cannot make a pipe", GetLastError()));
  }
  if (!SetHandleInformation(read_end.value, HANDLE_FLAG_INHERIT, 0)) {
    return std::unexpected(windows_error("cannot make a pipe", GetLastError()));
  }

  std::wstring command;
  append_quoted_argument(command, program);
  const auto channel =
      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(write_end.value));
  for (const std::string& arg :
       {std::string(kMarker), std::string(mode), std::to_string(channel)}) {
    command += L' ';
    append_quoted_argument(command, wide_from_utf8(arg));
  }
  for (const std::string& arg : args) {
    if (!is_valid_utf8(arg)) {
      return std::unexpected(
          std::string("cannot start a helper process: an argument is not UTF-8"));
    }
    command += L' ';
    append_quoted_argument(command, wide_from_utf8(arg));
  }

  // Only the write end is handed down, whatever else of this process is inheritable.
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_storage(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
    return std::unexpected(windows_error("cannot start a helper process", GetLastError()));
  }
  struct ListCleanup {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListCleanup() { DeleteProcThreadAttributeList(list); }
  } list_cleanup{attributes};
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &write_end.value,
                                 sizeof(HANDLE), nullptr, nullptr)) {
    return std::unexpected(windows_error("cannot start a helper process", GetLastError()));
  }

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.lpAttributeList = attributes;
  PROCESS_INFORMATION process{};
  // Started suspended, so that it runs no instruction outside the job.
  if (!CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                      EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr,
                      nullptr, &startup.StartupInfo, &process)) {
    return std::unexpected(windows_error("cannot start a helper process", GetLastError()));
  }
  Handle process_handle{process.hProcess};
  Handle thread_handle{process.hThread};
  // A system that refuses the job (a parent job that forbids one inside it) leaves the helper to
  // the stop request and its own end.
  if (const HANDLE job = helper_job()) (void)AssignProcessToJobObject(job, process_handle.value);
  if (ResumeThread(thread_handle.value) == static_cast<DWORD>(-1)) {
    const DWORD error = GetLastError();
    TerminateProcess(process_handle.value, 1);
    WaitForSingleObject(process_handle.value, INFINITE);
    return std::unexpected(windows_error("cannot start a helper process", error));
  }
  thread_handle.close();
  // From here the helper holds the only write end: the pipe ends when the helper does.
  write_end.close();

  HelperOutcome outcome;
  std::atomic<bool> ended_here{false};
  {
    const HANDLE helper = process_handle.value;
    const std::stop_callback end_on_stop(stop, [helper, &ended_here] {
      ended_here = true;
      TerminateProcess(helper, 1);
    });
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read_end.value, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      keep(outcome.report, buffer, got, report_limit);
    }
    read_end.close();
  }  // a callback running on another thread has finished once this one is destroyed
  outcome.given_up = ended_here;

  if (WaitForSingleObject(process_handle.value, INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(windows_error("cannot wait for a helper process", GetLastError()));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process_handle.value, &code)) {
    return std::unexpected(windows_error("cannot wait for a helper process", GetLastError()));
  }
  outcome.end = {false, static_cast<std::uint32_t>(code)};
  return outcome;
}

std::optional<HelperRequest> take_helper_request() {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::nullopt;
  std::vector<std::string> argv;
  for (int i = 0; i < count; ++i) argv.push_back(utf8_from_wide_lossy(wide[i]));
  LocalFree(wide);
  auto request = request_from(std::move(argv));
  // A crash of the helper ends it at once instead of waiting for a dialog nobody sees.
  if (request)
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX);
  return request;
}

void write_helper_report(std::intptr_t channel, std::string_view text) noexcept {
  const HANDLE handle = reinterpret_cast<HANDLE>(channel);
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(left, 1u << 20));
    if (!WriteFile(handle, data, chunk, &written, nullptr) || written == 0) return;
    data += written;
    left -= written;
  }
}

void end_helper(int code) noexcept {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(code));
  for (;;) Sleep(INFINITE);
}

#endif

}  // namespace quorl
