#include "quorl-platform/temp_file.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "support/scratch_dir.h"
#include "quorl-platform/atomic_write.h"
#include "quorl-platform/input_file.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

TEST(TempFile, IsANewRandomlyNamedFileRemovedUnlessPersisted) {
  ScratchDir dir;
  std::set<std::string> names;
  for (int i = 0; i < 20; ++i) {
    auto file = TempFile::create(dir.path());
    ASSERT_TRUE(file) << file.error().text;
    EXPECT_EQ(file->path().parent_path(), dir.path());
    const std::string name = file->path().filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex(R"(\.tmp[A-Za-z0-9]{6})"))) << name;
    EXPECT_TRUE(fs::is_regular_file(file->path()));
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 20u);
  EXPECT_TRUE(dir.entries().empty());
}

TEST(TempFile, PersistReplacesTheTarget) {
  ScratchDir dir;
  const fs::path target = dir.path() / "target";
  dir.write("target", "old content");
  auto file = TempFile::create(dir.path());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all("new", 3));
  ASSERT_TRUE(file->flush_to_disk());
  ASSERT_TRUE(file->persist(target));
  EXPECT_EQ(*read_file_bytes(target), "new");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
}

TEST(TempFile, FailuresNameThePath) {
  ScratchDir dir;
  const fs::path missing = dir.path() / "missing";
  const auto file = TempFile::create(missing);
  ASSERT_FALSE(file);
  EXPECT_TRUE(std::regex_match(
      file.error().text,
      std::regex(
          R"(No such file or directory \(os error 2\) at path ".*/missing/\.tmp[A-Za-z0-9]{6}")")))
      << file.error().text;

  // A folder in the target's place cannot be renamed over; the temporary file goes.
  fs::create_directories(dir.path() / "busy" / "inside");
  auto other = TempFile::create(dir.path());
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->persist(dir.path() / "busy"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"busy"});
}

TEST(AtomicWrite, WritesWholeAndLeavesNothingOnFailure) {
  ScratchDir dir;
  const fs::path target = dir.path() / "conversations.json";
  ASSERT_TRUE(atomic_write_file(target, "[1]"));
  ASSERT_TRUE(atomic_write_file(target, "[2, 3]"));
  EXPECT_EQ(*read_file_bytes(target), "[2, 3]");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"conversations.json"});

  EXPECT_FALSE(atomic_write_file(dir.path() / "no-folder" / "file", "x"));
  fs::create_directories(dir.path() / "folder" / "inside");
  EXPECT_FALSE(atomic_write_file(dir.path() / "folder", "x"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inside"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"conversations.json", "folder"}));
}

TEST(ReadFile, ReportsMissingFilesFoldersAndBrokenText) {
  ScratchDir dir;
  dir.write("good", "h\u00E9llo");
  dir.write("bad", "h\xE9llo");
  EXPECT_EQ(*read_file_text(dir.path() / "good"), "h\u00E9llo");
  EXPECT_EQ(*read_file_bytes(dir.path() / "bad"), "h\xE9llo");

  const auto bad = read_file_text(dir.path() / "bad");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(bad.error().text, "stream did not contain valid UTF-8");

  const auto missing = read_file_text(dir.path() / "nothing" / "here");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, IoErrorKind::NotFound);

  const auto folder = read_file_text(dir.path());
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().text, "Is a directory (os error 21)");
}

}  // namespace
}  // namespace quorl
