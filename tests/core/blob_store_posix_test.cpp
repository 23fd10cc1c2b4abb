// Blob writes that the system makes fail: POSIX file-size limits.
#include <sys/resource.h>

#include <csignal>
#include <regex>
#include <string>

#include "blob_store_fixture.h"

namespace quorl::test {
namespace {

namespace fs = std::filesystem;

TEST_F(BlobStoreTest, FailedWriteRemovesTheTemporaryFile) {
  // A file-size limit makes a write fail with EFBIG, in a small write and in a large one.
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = old_limit;
  limit.rlim_cur = 100000;
  std::vector<std::expected<Digest, StoreError>> results;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
  for (const std::size_t size : {std::size_t{300000}, std::size_t{6} << 20}) {
    results.push_back(blob_store_put_bytes(store, as_bytes(pattern(size)), std::nullopt));
  }
  setrlimit(RLIMIT_FSIZE, &old_limit);
  std::signal(SIGXFSZ, old_handler);

  for (const auto& result : results) {
    ASSERT_FALSE(result);
    const std::string text = store_error_display(result.error());
    EXPECT_TRUE(std::regex_match(
        text,
        std::regex(
            R"(io error: File too large \(os error 27\) at path ".*/blobs/\.tmp[A-Za-z0-9]{6}")")))
        << text;
  }
  EXPECT_TRUE(blob_files().empty());
}

}  // namespace
}  // namespace quorl::test
