#include "quorl-platform/child_process.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#ifdef _WIN32
// windows.h must come first.
#include "quorl-platform/windows_api.h"

#include <cwchar>

#include "quorl-platform/path_text.h"
#include "quorl-platform/utf8.h"
#include "quorl-platform/wide_text.h"
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

extern char** environ;
#endif

namespace quorl {

struct ChildProcess::State {
  // The read end of the report channel, when there is one.
  OsHandle report;
  // How the child ended, once waited for.
  std::optional<ChildEnd> end;
#ifdef _WIN32
  OsHandle process;
#else
  pid_t pid = -1;
  // Held by kill() and by the reap, so that a signal never reaches a process id set free.
  std::mutex reap;
  // Reaped, or lost to this process: never to be signalled again.
  bool reaped = false;
#endif
};

namespace {

// `path` against this process's current folder.
std::expected<std::filesystem::path, std::string> absolute_path(const std::filesystem::path& path) {
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  if (ec) return std::unexpected("cannot tell the current folder: " + ec.message());
  return absolute;
}

std::expected<std::optional<std::filesystem::path>, std::string> absolute_path(
    const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return absolute_path(*path);
}

// The program's paths, each against this process's current folder.
struct AbsolutePaths {
  std::filesystem::path program;
  std::optional<std::filesystem::path> working_folder;
  std::optional<std::filesystem::path> stdout_file;
  std::optional<std::filesystem::path> stderr_file;
};

std::expected<AbsolutePaths, std::string> absolute_paths(const ChildProgram& program) {
  auto path = absolute_path(program.program);
  auto folder = absolute_path(program.working_folder);
  auto out = absolute_path(program.stdout_file);
  auto error = absolute_path(program.stderr_file);
  for (const std::string* failure :
       {path ? nullptr : &path.error(), folder ? nullptr : &folder.error(),
        out ? nullptr : &out.error(), error ? nullptr : &error.error()}) {
    if (failure) return std::unexpected(*failure);
  }
  return AbsolutePaths{std::move(*path), std::move(*folder), std::move(*out), std::move(*error)};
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

std::string errno_text(int error) { return std::generic_category().message(error); }

// The child finds the report channel's write end as this descriptor.
constexpr int kChildReportChannel = 3;

struct SpawnActions {
  posix_spawn_file_actions_t actions;
  SpawnActions() { posix_spawn_file_actions_init(&actions); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
};

// An ignored SIGCHLD (inherited from whoever started this program) makes the system reap every
// child at once, so that how a child ended could never be learnt: children are made waitable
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

// This process's environment with the program's changes.
std::vector<std::string> environment_for(const ChildProgram& program) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    if (!program.env.contains(std::string(text.substr(0, text.find('='))))) {
      entries.emplace_back(text);
    }
  }
  for (const auto& [name, value] : program.env) {
    if (value) entries.push_back(name + "=" + *value);
  }
  return entries;
}

std::vector<char*> pointers_to(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (auto& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// One read of the report channel: the bytes read, 0 at its end, below 0 on a failure.
long read_some(OsHandle::Native channel, char* buffer, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(channel, buffer, size);
    if (n >= 0 || errno != EINTR) return static_cast<long>(n);
  }
}

#else

std::string windows_error(DWORD error) { return "Windows error " + std::to_string(error); }

// Appends one argument to a Windows command line as the C runtime's parser and CommandLineToArgvW
// read it back: in double quotes, with the backslashes before a double quote (and before the
// closing one) doubled.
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

bool same_name(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// This process's environment block with the program's changes.
std::wstring environment_block(const ChildProgram& program) {
  std::vector<std::wstring> changed;
  for (const auto& change : program.env) changed.push_back(wide_from_utf8(change.first));
  std::wstring block;
  if (wchar_t* strings = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring text(entry);
      // Names start after a leading '=' (the hidden per-drive folders such as "=C:").
      const std::wstring name = text.substr(0, text.find(L'=', 1));
      if (std::none_of(changed.begin(), changed.end(),
                       [&](const std::wstring& other) { return same_name(other, name); })) {
        block += text + L'\0';
      }
    }
    FreeEnvironmentStringsW(strings);
  }
  for (const auto& [name, value] : program.env) {
    if (value) block += wide_from_utf8(name) + L'=' + wide_from_utf8(*value) + L'\0';
  }
  block += L'\0';
  return block;
}

// The job of every child that ends with this process. Its one handle is this process's own and
// is never inherited: when the process ends, however it ends, the handle closes and the system
// ends every process in the job. Nothing when the system cannot make one.
HANDLE job_ending_with_this_process() {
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

// An inheritable copy of one of this process's standard streams; none when it has none.
OsHandle inheritable_copy(DWORD stream) {
  const HANDLE own = GetStdHandle(stream);
  HANDLE copy = nullptr;
  if (own == nullptr || own == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                       DUPLICATE_SAME_ACCESS)) {
    return OsHandle();
  }
  return OsHandle(copy);
}

// An inheritable handle of a file that the child writes (made anew, or emptied) or reads.
std::expected<OsHandle, std::string> inheritable_file(const std::filesystem::path& path,
                                                      bool write) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const HANDLE file =
      write ? CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                          CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)
            : CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                          &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return std::unexpected("cannot open " + path_utf8_lossy(path) + ": " + windows_error(error));
  }
  return OsHandle(file);
}

// The handles a child inherits, and no other, whatever else of this process is inheritable.
class InheritedHandles {
 public:
  std::expected<void, std::string> prepare(std::vector<HANDLE> handles) {
    handles_ = std::move(handles);
    if (handles_.empty()) return {};
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) {
      storage_.clear();
      return std::unexpected(windows_error(GetLastError()));
    }
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                   handles_.size() * sizeof(HANDLE), nullptr, nullptr)) {
      return std::unexpected(windows_error(GetLastError()));
    }
    return {};
  }
  ~InheritedHandles() {
    if (!storage_.empty()) DeleteProcThreadAttributeList(list());
  }
  LPPROC_THREAD_ATTRIBUTE_LIST list() {
    return storage_.empty() ? nullptr
                            : reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<char> storage_;
};

// One read of the report channel: the bytes read, 0 at its end, below 0 on a failure.
long read_some(OsHandle::Native channel, char* buffer, std::size_t size) {
  DWORD got = 0;
  if (!ReadFile(channel, buffer, static_cast<DWORD>(size), &got, nullptr)) return -1;
  return static_cast<long>(got);
}

#endif

}  // namespace

std::string child_end_display(const ChildEnd& end) {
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

ChildProcess::ChildProcess(std::unique_ptr<State> state) : state_(std::move(state)) {}
ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;
ChildProcess& ChildProcess::operator=(ChildProcess&&) noexcept = default;

ChildProcess::~ChildProcess() {
  if (!state_ || state_->end) return;
  kill();
  (void)wait();
}

std::string ChildProcess::read_report(std::size_t limit) {
  std::string report;
  if (!state_->report.is_open()) return report;
  char buffer[4096];
  for (;;) {
    const long n = read_some(state_->report.get(), buffer, sizeof buffer);
    if (n <= 0) break;
    const auto count = static_cast<std::size_t>(n);
    if (report.size() < limit) report.append(buffer, std::min(count, limit - report.size()));
  }
  state_->report.close();
  return report;
}

std::expected<std::optional<ChildEnd>, std::string> ChildProcess::wait_at_most(
    std::chrono::milliseconds limit) {
  if (state_->end) return state_->end;
  // A watchdog ends the child at the limit; the wait itself blocks until the child has ended.
  std::mutex mutex;
  std::condition_variable woken;
  bool waited = false;
  bool killed = false;
  std::thread watchdog([&] {
    std::unique_lock lock(mutex);
    if (!woken.wait_for(lock, limit, [&] { return waited; })) {
      killed = true;
      kill();
    }
  });
  auto end = wait();
  {
    const std::lock_guard lock(mutex);
    waited = true;
  }
  woken.notify_one();
  watchdog.join();
  if (!end) return std::unexpected(end.error());
  if (killed) return std::nullopt;
  return *end;
}

#ifndef _WIN32

std::expected<ReportChannel, std::string> ReportChannel::make() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(errno_text(errno));
  OsHandle read_end(fds[0]);
  OsHandle write_end(fds[1]);
  if (write_end.get() == kChildReportChannel) {
    // dup2 onto itself would keep close-on-exec: move it out of the way first.
    const int moved = ::fcntl(write_end.get(), F_DUPFD_CLOEXEC, kChildReportChannel + 1);
    if (moved < 0) return std::unexpected(errno_text(errno));
    write_end = OsHandle(moved);
  }
  return ReportChannel(std::move(read_end), std::move(write_end));
}

std::intptr_t ReportChannel::child_end() const { return kChildReportChannel; }

std::expected<ChildProcess, std::string> ChildProcess::start(const ChildProgram& program,
                                                             std::optional<ReportChannel> report) {
  const auto paths = absolute_paths(program);
  if (!paths) return std::unexpected(paths.error());

  std::vector<std::string> arg_texts{program.argument_zero.value_or(paths->program.string())};
  arg_texts.insert(arg_texts.end(), program.args.begin(), program.args.end());
  std::vector<char*> argv = pointers_to(arg_texts);
  std::vector<std::string> env_texts;
  std::vector<char*> envp;
  if (!program.env.empty()) {
    env_texts = environment_for(program);
    envp = pointers_to(env_texts);
  }

  SpawnActions spawn;
  int failed = 0;
  const auto add = [&failed](int result) {
    if (!failed) failed = result;
  };
  // The report channel first: the standard streams below may take the descriptor it has here.
  if (report) {
    add(posix_spawn_file_actions_adddup2(&spawn.actions, report->write_end_.get(),
                                         kChildReportChannel));
  }
  if (program.input_from_null_device) {
    add(posix_spawn_file_actions_addopen(&spawn.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0));
  }
  for (const auto& [file, target] :
       {std::pair{&paths->stdout_file, STDOUT_FILENO}, std::pair{&paths->stderr_file, STDERR_FILENO}}) {
    if (*file) {
      add(posix_spawn_file_actions_addopen(&spawn.actions, target, (*file)->c_str(),
                                           O_WRONLY | O_CREAT | O_TRUNC, 0644));
    }
  }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // Nothing else of this process reaches the child.
  add(posix_spawn_file_actions_addclosefrom_np(
      &spawn.actions, report ? kChildReportChannel + 1 : kChildReportChannel));
#endif
  if (paths->working_folder) {
    add(posix_spawn_file_actions_addchdir_np(&spawn.actions, paths->working_folder->c_str()));
  }
  if (failed) return std::unexpected(errno_text(failed));

  keep_children_waitable();
  auto state = std::make_unique<State>();
  failed = ::posix_spawn(&state->pid, paths->program.c_str(), &spawn.actions, nullptr,
                         argv.data(), envp.empty() ? environ : envp.data());
  if (failed) return std::unexpected(errno_text(failed));
  if (report) {
    // From here the child holds the only write end: the channel ends when the child does.
    report->write_end_.close();
    state->report = std::move(report->read_end_);
  }
  return ChildProcess(std::move(state));
}

void ChildProcess::kill() noexcept {
  const std::lock_guard lock(state_->reap);
  if (!state_->reaped) ::kill(state_->pid, SIGKILL);
}

std::expected<ChildEnd, std::string> ChildProcess::wait() {
  if (state_->end) return *state_->end;
  // Waits without reaping, so that a kill() meanwhile still names the child.
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    const std::lock_guard lock(state_->reap);
    state_->reaped = state_->reaped || error == ECHILD;
    return std::unexpected(errno_text(error));
  }
  int status = 0;
  {
    const std::lock_guard lock(state_->reap);
    while (::waitpid(state_->pid, &status, 0) < 0) {
      if (errno != EINTR) {
        state_->reaped = true;
        return std::unexpected(errno_text(errno));
      }
    }
    state_->reaped = true;
  }
  if (WIFSIGNALED(status)) {
    state_->end = ChildEnd{true, static_cast<std::uint32_t>(WTERMSIG(status))};
  } else {
    state_->end = ChildEnd{false, static_cast<std::uint32_t>(WEXITSTATUS(status))};
  }
  return *state_->end;
}

#else

std::expected<ReportChannel, std::string> ReportChannel::make() {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    return std::unexpected(windows_error(GetLastError()));
  }
  ReportChannel channel{OsHandle(read_end), OsHandle(write_end)};
  if (!SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0)) {
    return std::unexpected(windows_error(GetLastError()));
  }
  return channel;
}

std::intptr_t ReportChannel::child_end() const {
  return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(write_end_.get()));
}

std::expected<ChildProcess, std::string> ChildProcess::start(const ChildProgram& program,
                                                             std::optional<ReportChannel> report) {
  const auto paths = absolute_paths(program);
  if (!paths) return std::unexpected(paths.error());

  std::wstring command;
  append_quoted_argument(command, program.argument_zero ? wide_from_utf8(*program.argument_zero)
                                                        : paths->program.native());
  for (const std::string& arg : program.args) {
    if (!is_valid_utf8(arg)) return std::unexpected(std::string("an argument is not UTF-8"));
    command += L' ';
    append_quoted_argument(command, wide_from_utf8(arg));
  }
  std::wstring environment;
  if (!program.env.empty()) environment = environment_block(program);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<HANDLE> inherited;
  if (report) inherited.push_back(report->write_end_.get());
  // The standard streams are given all three or none: one given leaves the others this
  // process's own.
  OsHandle input, output, error;
  if (program.input_from_null_device || program.stdout_file || program.stderr_file) {
    auto null_input = program.input_from_null_device
                          ? inheritable_file(L"NUL", false)
                          : std::expected<OsHandle, std::string>(inheritable_copy(STD_INPUT_HANDLE));
    auto out_file = paths->stdout_file ? inheritable_file(*paths->stdout_file, true)
                                       : std::expected<OsHandle, std::string>(
                                             inheritable_copy(STD_OUTPUT_HANDLE));
    auto error_file = paths->stderr_file ? inheritable_file(*paths->stderr_file, true)
                                         : std::expected<OsHandle, std::string>(
                                               inheritable_copy(STD_ERROR_HANDLE));
    for (auto* opened : {&null_input, &out_file, &error_file}) {
      if (!*opened) return std::unexpected(opened->error());
    }
    input = std::move(*null_input);
    output = std::move(*out_file);
    error = std::move(*error_file);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.is_open() ? input.get() : nullptr;
    startup.StartupInfo.hStdOutput = output.is_open() ? output.get() : nullptr;
    startup.StartupInfo.hStdError = error.is_open() ? error.get() : nullptr;
    for (const OsHandle* stream : {&input, &output, &error}) {
      if (stream->is_open()) inherited.push_back(stream->get());
    }
  }
  InheritedHandles handles;
  if (auto prepared = handles.prepare(inherited); !prepared) {
    return std::unexpected(prepared.error());
  }
  startup.lpAttributeList = handles.list();

  DWORD flags = 0;
  if (startup.lpAttributeList != nullptr) flags |= EXTENDED_STARTUPINFO_PRESENT;
  if (!environment.empty()) flags |= CREATE_UNICODE_ENVIRONMENT;
  if (program.without_window) flags |= CREATE_NO_WINDOW;
  // Started suspended, so that it runs no instruction outside the job.
  if (program.ends_with_this_process) flags |= CREATE_SUSPENDED;
  PROCESS_INFORMATION process{};
  // ERROR_INTERNAL_ERROR means the new process died before it began: Wine gives it when the
  // child's loader fails before the process is set up (now and then on a loaded machine, as when
  // its address space cannot be reserved). None of the program ran, so it is started again, a
  // few times and after a short pause.
  constexpr int kAttempts = 4;
  for (int attempt = 1;; ++attempt) {
    if (CreateProcessW(paths->program.c_str(), command.data(), nullptr, nullptr,
                       inherited.empty() ? FALSE : TRUE, flags,
                       environment.empty() ? nullptr : environment.data(),
                       paths->working_folder ? paths->working_folder->c_str() : nullptr,
                       &startup.StartupInfo, &process)) {
      break;
    }
    const DWORD failure = GetLastError();
    if (failure != ERROR_INTERNAL_ERROR || attempt == kAttempts) {
      return std::unexpected(windows_error(failure));
    }
    Sleep(static_cast<DWORD>(50 * attempt));
  }
  auto state = std::make_unique<State>();
  state->process = OsHandle(process.hProcess);
  const OsHandle thread(process.hThread);
  if (program.ends_with_this_process) {
    // A system that refuses the job (a parent job that forbids one inside it) leaves the child to
    // kill() and its own end.
    if (const HANDLE job = job_ending_with_this_process()) {
      (void)AssignProcessToJobObject(job, process.hProcess);
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
      const DWORD failure = GetLastError();
      TerminateProcess(process.hProcess, 1);
      WaitForSingleObject(process.hProcess, INFINITE);
      return std::unexpected(windows_error(failure));
    }
  }
  if (report) {
    // From here the child holds the only write end: the channel ends when the child does.
    report->write_end_.close();
    state->report = std::move(report->read_end_);
  }
  return ChildProcess(std::move(state));
}

void ChildProcess::kill() noexcept { TerminateProcess(state_->process.get(), 1); }

std::expected<ChildEnd, std::string> ChildProcess::wait() {
  if (state_->end) return *state_->end;
  if (WaitForSingleObject(state_->process.get(), INFINITE) != WAIT_OBJECT_0) {
    return std::unexpected(windows_error(GetLastError()));
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(state_->process.get(), &code)) {
    return std::unexpected(windows_error(GetLastError()));
  }
  state_->end = ChildEnd{false, static_cast<std::uint32_t>(code)};
  return *state_->end;
}

#endif

}  // namespace quorl
