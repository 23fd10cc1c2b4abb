// The clock of the first-frame benchmarks: milliseconds since the program's launch, as its
// starter gave it in QUORL_BENCH_LAUNCHED_NS (nanoseconds since the epoch), or since it was made.
#pragma once

#include <chrono>
#include <cstdlib>

namespace quorl {

class LaunchClock {
 public:
  LaunchClock() : start_(std::chrono::system_clock::now()) {
    if (const char* launched = std::getenv("QUORL_BENCH_LAUNCHED_NS")) {
      start_ = std::chrono::system_clock::time_point(
          std::chrono::duration_cast<std::chrono::system_clock::duration>(
              std::chrono::nanoseconds(std::strtoll(launched, nullptr, 10))));
    }
  }
  double milliseconds() const {
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now() - start_)
        .count();
  }

 private:
  std::chrono::system_clock::time_point start_;
};

}  // namespace quorl
