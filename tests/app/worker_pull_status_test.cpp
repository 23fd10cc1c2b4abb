/*
 * Checks the status line shown for a model download, first the rounding of byte counts to
 * megabytes of 1048576 bytes, then the text for each kind of report.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "quorl-app/pull_job.h"

namespace quorl {
namespace {

TEST(WorkerPullStatus, MegabytesRoundToNearestWithHalvesToEven) {
  // The largest value lies just under 17592186044416 MB and rounds up to it; adding half a
  // megabyte before dividing would overflow 64 bits.
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {
      {0, "0"},
      {524288, "0"},  // exactly half: to the even neighbour 0
      {524289, "1"},
      {1048575, "1"},
      {1572864, "2"},  // 1.5: to 2
      {2621440, "2"},  // 2.5: to 2
      {3670016, "4"},  // 3.5: to 4
      {4294967296, "4096"},
      {UINT64_MAX, "17592186044416"},
  };
  for (const auto& c : cases) EXPECT_EQ(megabytes_text(c.bytes), c.text) << c.bytes;
}

TEST(WorkerPullStatus, DescribesEveryReport) {
  const std::string digest = "sha256:" + std::string(64, 'a');
  EXPECT_EQ(describe_pull_event({PullProgress::Status{"pulling manifest"}}), "pulling manifest");
  EXPECT_EQ(describe_pull_event({PullProgress::Status{""}}), "");
  // The total comes before the completed bytes in Blob, but the text shows them the other way
  // round, and the digest is left out.
  EXPECT_EQ(describe_pull_event({PullProgress::Blob{digest, 4294967296, 0}}),
            "Downloading\u2026 0 / 4096 MB");
  EXPECT_EQ(describe_pull_event({PullProgress::Blob{digest, 1572864, 1572864}}),
            "Downloading\u2026 2 / 2 MB");
  EXPECT_EQ(describe_pull_event({PullProgress::Done{}}), "Downloaded.");
}

}  // namespace
}  // namespace quorl
