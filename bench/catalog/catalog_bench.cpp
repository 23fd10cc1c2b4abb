// Reads catalogue answers held in memory and prints, for each, the outcome, the time taken and how
// far the process's peak resident memory grew beyond the answer itself:
//   quorl-bench-catalog [MB]
// First two hostile answers that are small but would build a huge list: "long-name", a name of
// 100,000 characters with 10,000 empty tags (130 KB, about 1 GB of entries were they built), and
// "gzip-name", a name of 1,000,000 characters with 100,000 empty tags (1.3 MB, 1,477 bytes as
// gzip; 100 GB of entries). Both must fail with the name bound's error and grow the peak by
// little more than the answer. Then "empty": MB (default 60) of empty objects in `data`, which give
// no entry at all; and "entries": the most that the bounds allow, 100,000 entries of 600 bytes
// (60 MB) from a 20 MB answer. The goal: the growth stays a small multiple of what the answer
// yields (none for "empty"), never a multiple of the answer.
// bench/catalog/run.sh measures the program itself, diag-catalog and the window, against the two
// hostile answers served on 127.0.0.1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "quorl-app/catalog.h"
#include "support/peak_memory.h"

namespace {

using Clock = std::chrono::steady_clock;

long max_rss_kib() { return quorl::peak_memory_kib(); }

// {"data":[{"name":NAME,"tags":["","",...]}]} with `tags` empty tags, built in place.
std::string one_model(std::size_t name_length, std::size_t tags) {
  std::string text;
  text.reserve(name_length + 3 * tags + 64);
  text = R"({"data":[{"name":")";
  text.append(name_length, 'a');
  text += R"(","tags":[)";
  for (std::size_t i = 0; i < tags; ++i) text += i == 0 ? R"("")" : R"(,"")";
  text += "]}]}";
  return text;
}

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
  std::printf("%-9s answer %zu bytes: ", what, answer.size());
  if (result) {
    std::printf("OK %zu entries (%zu bytes)", result->size(), entry_bytes);
  } else {
    std::printf("ERR %s", result.error().c_str());
  }
  std::printf(", %.3f s, peak memory grew %ld KiB\n", seconds, grown);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 60;
  const std::size_t size = megabytes * 1000 * 1000;

  // The small answers first: the peak only grows, so a later large one would hide them.
  run("long-name", one_model(100'000, 10'000));
  run("gzip-name", one_model(1'000'000, 100'000));

  // Each answer is built in place, so that building it does not raise the peak beyond its size.
  std::string empty;
  empty.reserve(size + 16);
  empty = R"({"data":[)";
  while (empty.size() + 5 < size) empty += "{},";
  empty += "{}]}";
  run("empty", empty);
  empty = std::string();

  const std::size_t models = quorl::catalog_entry_limit / 4;
  std::string entries;
  entries.reserve(models * 620 + 64);
  entries = R"({"data":[)";
  for (std::size_t n = 0; n < models; ++n) {
    std::string name = "library/model-" + std::to_string(n) + "-";
    name.resize(8 + 597, 'x');  // 597 bytes once "library/" is taken off
    entries += R"({"name":")" + name + R"(","tags":["latest","8b","q4","f1"]},)";
  }
  entries.back() = ']';
  entries += '}';
  run("entries", entries);
  return 0;
}
