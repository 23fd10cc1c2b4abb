// Opening files on POSIX: only a regular file is read, and anything else fails at once.
#include "quorl-platform/input_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/scratch_dir.h"

namespace quorl {
namespace {

TEST(InputFile, RefusesAtOnceWhatIsNotARegularFile) {
  ScratchDir dir;
  // A FIFO without a writer would make a plain open wait for ever.
  const auto fifo = dir.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::filesystem::path& path : {fifo, std::filesystem::path("/dev/null")}) {
    const auto opened = InputFile::open(path);
    ASSERT_FALSE(opened) << path;
    EXPECT_EQ(opened.error().text, "not a regular file") << path;
    EXPECT_EQ(read_file_bytes(path).error().text, "not a regular file") << path;
  }
  dir.write("plain", "bytes");
  EXPECT_EQ(*read_file_bytes(dir.path() / "plain"), "bytes");
}

}  // namespace
}  // namespace quorl
