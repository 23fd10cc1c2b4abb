// How much memory the process has held at most, for benchmarks.
#pragma once

namespace quorl {

// The process's peak resident set (Windows: its peak working set) so far, in KiB.
long peak_memory_kib();

}  // namespace quorl
