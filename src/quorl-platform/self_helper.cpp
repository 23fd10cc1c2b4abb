#include "quorl-platform/self_helper.h"

#include <algorithm>
#include <atomic>
#include <charconv>

#include "quorl-platform/executable_folder.h"

#ifdef _WIN32
// windows.h must come first.
#include "quorl-platform/windows_api.h"
// CommandLineToArgvW.
#include <shellapi.h>

#include "quorl-platform/wide_text.h"
#else
#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include <cerrno>
#include <csignal>
#include <fstream>
#include <iterator>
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

HelperOutcome given_up_before_start() {
  HelperOutcome outcome;
  outcome.given_up = true;
  return outcome;
}

// This program's own executable, as a helper is started from it.
std::expected<ChildProgram, std::string> this_program() {
  ChildProgram program;
#ifdef _WIN32
  const auto executable = executable_path();
  if (!executable) {
    return std::unexpected("cannot find the program's own file: Windows error " +
                           std::to_string(GetLastError()));
  }
  program.program = *executable;
  // The helper's own hidden console (CREATE_NO_WINDOW) gives it its standard streams.
#else
  // The file of this very process, even when its name has been replaced since it started.
  program.program = "/proc/self/exe";
  program.argument_zero = executable_path().value_or(program.program).string();
  program.input_from_null_device = true;
#endif
  program.ends_with_this_process = true;
  program.without_window = true;
  return program;
}

#ifndef _WIN32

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

#endif

}  // namespace

std::expected<HelperOutcome, std::string> run_self_helper(std::string_view mode,
                                                          std::span<const std::string> args,
                                                          std::size_t report_limit,
                                                          std::stop_token stop) {
  if (stop.stop_requested()) return given_up_before_start();
  auto channel = ReportChannel::make();
  if (!channel) return std::unexpected("cannot make a pipe: " + channel.error());
  auto program = this_program();
  if (!program) return std::unexpected(program.error());
  program->args = {std::string(kMarker), std::string(mode), std::to_string(channel->child_end())};
  program->args.insert(program->args.end(), args.begin(), args.end());
  auto helper = ChildProcess::start(*program, std::move(*channel));
  if (!helper) return std::unexpected("cannot start a helper process: " + helper.error());

  HelperOutcome outcome;
  std::atomic<bool> ended_here{false};
  std::expected<ChildEnd, std::string> end;
  {
    const std::stop_callback end_on_stop(stop, [&helper, &ended_here] {
      ended_here = true;
      helper->kill();
    });
    outcome.report = helper->read_report(report_limit);
    end = helper->wait();
  }  // a callback running on another thread has finished once this one is destroyed
  outcome.given_up = ended_here;
  if (!end) return std::unexpected("cannot wait for a helper process: " + end.error());
  outcome.end = *end;
  return outcome;
}

#ifndef _WIN32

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
