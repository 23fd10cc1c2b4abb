/*
 * Reads the peak from the operating system's own process counters, so it covers the whole run and
 * never falls between calls.
 */
#include "support/peak_memory.h"

#include "quorl-platform/windows_api.h"

#ifdef _WIN32
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

namespace quorl {

long peak_memory_kib() {
#ifdef _WIN32
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  // A failed query reads as 0.
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return static_cast<long>(counters.PeakWorkingSetSize / 1024);
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

}  // namespace quorl
