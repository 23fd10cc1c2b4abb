// Writes 1 GiB through the blob store and times it beside `openssl dgst -sha256` on the same bytes.
//   quorl-bench-blob-write [FOLDER] [MIB]
// FOLDER (default: the system's temporary folder) receives the store and a copy of the bytes for
// openssl; both are removed afterwards. Each side runs three times; the best run counts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "quorl-core/blob_store.h"
#include "quorl-platform/temp_file.h"
#include "support/peak_memory.h"
#include "support/run_program.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The figure is a peak for the whole process, so it never falls; only the difference between two
// readings tells how much a step added.
long max_rss_kib() { return quorl::peak_memory_kib(); }

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Runs openssl on the file; returns the seconds taken and the hex digits it printed.
bool run_openssl(const fs::path& file, double& seconds, std::string& hex) {
  // With -r the digest comes first on the output line, before the file name, so the leading
  // characters can be taken as they are. The output goes into a file beside the input, inside the
  // benchmark's own folder, and is removed with it.
  quorl::ProgramRun run;
  run.program = QUORL_OPENSSL_PROGRAM;
  run.args = {"dgst", "-sha256", "-r", file.string()};
  run.stdout_file = file.parent_path() / "openssl.out";
  run.limit = std::chrono::seconds(600);
  // The measured span covers starting the process and reading the file as well as hashing.
  const auto start = Clock::now();
  const std::optional<int> status = quorl::run_program(run);
  seconds = seconds_since(start);
  std::ifstream out(*run.stdout_file, std::ios::binary);
  std::string line;
  // A SHA-256 digest is 32 bytes, hence 64 hex digits; a shorter or missing line counts as
  // failure.
  const bool read = static_cast<bool>(std::getline(out, line)) && line.size() >= 64;
  // An empty status also compares unequal to 0, so a run that gave no exit code fails here too. On
  // failure `hex` keeps its old value, while `seconds` is already set.
  if (!read || status != 0) return false;
  hex.assign(line, 0, 64);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
  const std::size_t mib = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024;
  // A shift by 20 multiplies by 1,048,576: the default 1024 gives 1,073,741,824 bytes.
  const std::size_t size = mib << 20;
  const fs::path root = base / ("quorl-bench-blob-write-" + std::to_string(std::random_device{}()));

  std::vector<std::byte> source(size);
  // The fixed seed makes the bytes the same on every run with the same size.
  std::mt19937_64 random(42);
  // Whole 8-byte words fill the buffer exactly, since the size is a multiple of 1 MiB.
  for (std::size_t i = 0; i + 8 <= size; i += 8) {
    const std::uint64_t word = random();
    std::memcpy(source.data() + i, &word, 8);
  }
  fs::create_directories(root);
  const fs::path copy = root / "source.bin";
  std::ofstream(copy, std::ios::binary)
      .write(reinterpret_cast<const char*>(source.data()), static_cast<std::streamsize>(size));

  // A first small write loads OpenSSL's digest tables, which are no part of a write's own memory.
  {
    auto warm = quorl::open_blob_store(root / "warm" / "blobs");
    // The result is ignored because this write is only a warm-up; the timed rounds report their
    // own errors.
    if (warm)
      (void)quorl::blob_store_put_bytes(*warm, std::span(source).first(1 << 20), std::nullopt);
    fs::remove_all(root / "warm");
  }

  // Starting values far above any real time, so that the first round replaces them.
  double best_hash = 1e30;
  double best_store = 1e30;
  double best_plain = 1e30;
  std::string openssl_hex;
  std::string store_hex;
  long rss_growth_kib = 0;
  for (int round = 0; round < 3; ++round) {
    double seconds = 0;
    if (!run_openssl(copy, seconds, openssl_hex)) {
      std::fprintf(stderr, "openssl dgst failed\n");
      return 1;
    }
    best_hash = std::min(best_hash, seconds);

    // Each round gets a new, empty store, so no round finds the blob left by an earlier one.
    const fs::path blobs = root / ("store" + std::to_string(round)) / "blobs";
    auto store = quorl::open_blob_store(blobs);
    if (!store) {
      std::fprintf(stderr, "%s\n", quorl::store_error_display(store.error()).c_str());
      return 1;
    }
    // Read after the source is allocated and filled, so the source itself is not counted. A later
    // round that stays below the earlier peak adds 0, which is why the largest growth is kept.
    const long rss_before = max_rss_kib();
    const auto start = Clock::now();
    const auto digest = quorl::blob_store_put_bytes(*store, source, std::nullopt);
    seconds = seconds_since(start);
    rss_growth_kib = std::max(rss_growth_kib, max_rss_kib() - rss_before);
    if (!digest) {
      std::fprintf(stderr, "%s\n", quorl::store_error_display(digest.error()).c_str());
      return 1;
    }
    store_hex = digest->hex();
    best_store = std::min(best_store, seconds);
    // Done outside the timed span; it frees the disk space before the next write.
    fs::remove_all(blobs.parent_path());

    // The same bytes written and flushed without hashing: what the disk alone costs.
    const auto plain_start = Clock::now();
    auto plain = quorl::TempFile::create(root);
    bool plain_ok = plain.has_value();
    // Writes pieces of 64 KiB, 16 to each MiB. A failed creation or write clears `plain_ok`, which
    // ends the loop before `plain` is used again.
    for (std::size_t done = 0; plain_ok && done < size; done += 65536) {
      plain_ok = plain->write_all(source.data() + done, std::min<std::size_t>(65536, size - done))
                     .has_value();
    }
    if (!plain_ok || !plain->flush_to_disk()) {
      std::fprintf(stderr, "plain write failed\n");
      return 1;
    }
    // The time includes creating the file and flushing it, but not discarding it.
    best_plain = std::min(best_plain, seconds_since(plain_start));
    plain->discard();
  }
  fs::remove_all(root);

  const double mib_d = static_cast<double>(mib);
  std::printf("bytes:                    %zu MiB in %s\n", mib, base.string().c_str());
  std::printf("openssl dgst -sha256:     %.3f s, %.0f MiB/s\n", best_hash, mib_d / best_hash);
  std::printf("blob_store_put_bytes:     %.3f s, %.0f MiB/s (hash, write, fsync, rename)\n",
              best_store, mib_d / best_store);
  // A ratio of 1.25 means that the store took a quarter longer than openssl.
  std::printf("ratio (store / hash):     %.2f (time of the store over time of openssl)\n",
              best_store / best_hash);
  std::printf("write + flush alone:      %.3f s, %.0f MiB/s (no hashing)\n", best_plain,
              mib_d / best_plain);
  std::printf("peak memory growth:       %ld KiB beyond the source\n", rss_growth_kib);
  std::printf("digests agree:            %s\n", openssl_hex == store_hex ? "yes" : "NO");
  // A mismatch also gives exit status 1, so a calling script can notice it.
  return openssl_hex == store_hex ? 0 : 1;
}
