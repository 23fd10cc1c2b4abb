// Reads two large catalogue answers held in memory and prints, for each, the time taken and how
// far the process's peak resident memory grew beyond the answer itself:
//   quorl-bench-catalog [MB]
// "empty": MB (default 60) of empty objects in `data`, which give no entry at all; "entries": an
// answer of about the same size whose every model has three tags. The goal: the growth stays a
// small multiple of what the answer yields (none for "empty"), never a multiple of the answer.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorl-app/catalog.h"
#include "support/peak_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

long max_rss_kib() { return quorl::peak_memory_kib(); }

void run(const char* what, const std::string& answer) {
  const long before = max_rss_kib();
  const auto start = Clock::now();
  const quorl::CatalogResult result = quorl::catalog_from_answer(answer);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const long grown = max_rss_kib() - before;
  std::size_t entry_bytes = 0;
  if (result) {
    for (const std::string& entry : *result) entry_bytes += entry.size();
  }
  std::printf(
      "%-8s answer %zu bytes: %s %zu entries (%zu bytes), %.2f s, peak memory grew %ld KiB\n", what,
      answer.size(), result ? "OK" : "ERR", result ? result->size() : 0, entry_bytes, seconds,
      grown);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 60;
  const std::size_t size = megabytes * 1000 * 1000;

  // Each answer is built in place, so that building it does not raise the peak beyond its size.
  std::string empty;
  empty.reserve(size + 16);
  empty = R"({"data":[)";
  while (empty.size() + 5 < size) empty += "{},";
  empty += "{}]}";
  run("empty", empty);
  empty = std::string();

  std::string entries;
  entries.reserve(size + 128);
  entries = R"({"data":[)";
  for (std::size_t n = 0; entries.size() + 80 < size; ++n) {
    entries +=
        R"({"name":"library/model-)" + std::to_string(n) + R"(","tags":["latest","8b","q4"]},)";
  }
  entries += R"({"name":"last","tags":["1"]}]})";
  run("entries", entries);
  return 0;
}
