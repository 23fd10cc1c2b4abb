/*
 * Lets one thread wait for Ctrl+C or a termination request, through an event set by a console
 * handler on Windows and through blocked signals taken by `sigwait` elsewhere.
 */
#include "stop_request.h"

#include "quorl-platform/windows_api.h"

#ifndef _WIN32
#include <pthread.h>
#include <signal.h>
#endif

namespace quorl {

#ifdef _WIN32

namespace {

HANDLE stop_event() {
  // Manual reset: once set, the event stays set, so a request that comes before the wait is kept.
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI on_console_event(DWORD) {
  SetEvent(stop_event());
  return TRUE;
}

}  // namespace

void hold_stop_requests() {
  stop_event();
  SetConsoleCtrlHandler(&on_console_event, TRUE);
}

void wait_for_stop_request() { WaitForSingleObject(stop_event(), INFINITE); }

#else

namespace {
sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}
}  // namespace

void hold_stop_requests() {
  const sigset_t set = stop_signals();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void wait_for_stop_request() {
  const sigset_t set = stop_signals();
  int signal = 0;
  sigwait(&set, &signal);
}

#endif

}  // namespace quorl
