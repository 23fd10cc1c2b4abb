/*
 * Takes temporary files through their life in a scratch folder: made under a random name, written,
 * renamed onto a target or dropped, and swept up when stale. The atomic write and the file readers
 * are tested in the same kind of folder. Several tests compare the whole listing from
 * dir.entries(), so a stray temporary file fails them as surely as wrong content.
 */
#include "quorl-platform/temp_file.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "support/scratch_dir.h"
#include "quorl-platform/atomic_write.h"
#include "quorl-platform/input_file.h"
#include "support/os_error_codes.h"
#include "quorl-platform/private_folder.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

TEST(TempFile, IsANewRandomlyNamedFileRemovedUnlessPersisted) {
  ScratchDir dir;
  std::set<std::string> names;
  // Each file is destroyed at the end of its pass, so the disk would not stop a name from coming
  // back; the set would, by ending with fewer than 20 names.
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
  // None of the files was persisted, so the destructors must have removed them all.
  EXPECT_TRUE(dir.entries().empty());
}

TEST(TempFile, PersistReplacesTheTarget) {
  ScratchDir dir;
  const fs::path target = dir.path() / "target";
  dir.write("target", "old content");
  auto file = TempFile::create(dir.path());
  ASSERT_TRUE(file);
  // The order matters: bytes are written and flushed before the rename, so the target name never
  // stands for content still on its way to the disk.
  ASSERT_TRUE(file->write_all("new", 3));
  ASSERT_TRUE(file->flush_to_disk());
  ASSERT_TRUE(file->persist(target));
  EXPECT_EQ(*read_file_bytes(target), "new");
  // The temporary name became the target's name, so one entry is left, not two.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"target"});
}

TEST(TempFile, FailuresNameThePath) {
  ScratchDir dir;
  const fs::path missing = dir.path() / "missing";
  const auto file = TempFile::create(missing);
  ASSERT_FALSE(file);
  const std::string missing_text = io_error_from_os(os_error::folder_not_found).text;
  const std::string quoted_folder = io_error_at_path({}, missing / "x").text;  // ' at path "…x"'
  const std::string prefix = missing_text + quoted_folder.substr(0, quoted_folder.size() - 2);
  EXPECT_TRUE(file.error().text.starts_with(prefix)) << file.error().text << "\n" << prefix;
  EXPECT_TRUE(std::regex_search(file.error().text, std::regex(R"(\.tmp[A-Za-z0-9]{6}"$)")))
      << file.error().text;

  // A folder in the target's place cannot be renamed over; the temporary file goes.
  fs::create_directories(dir.path() / "busy" / "inside");
  auto other = TempFile::create(dir.path());
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->persist(dir.path() / "busy"));
  // The variable other is still alive here, so the failed persist itself removed the file, not the
  // destructor.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"busy"});
}


TEST(TempFile, StaleOnesAreRemovedAndNothingElse) {
  ScratchDir dir;
  const auto now = fs::file_time_type::clock::now();
  // Ages count back from the one reading of the clock above, so a slow run does not shift the
  // files against each other.
  const auto set_age = [&](const fs::path& relative, std::chrono::minutes age) {
    fs::last_write_time(dir.path() / relative, now - age);
  };
  // One minute past the default age of an hour; the fresh file below is one minute short of it.
  const std::chrono::minutes old{61};
  // Left by a crash an hour ago: ours, in the folder and below it.
  for (const char* name : {".tmpAb3dE9", "sub/deeper/.tmpZZZZZZ"}) {
    dir.write(name, "left over");
    set_age(name, old);
  }
  // Still being written by another process, or not ours to remove.
  dir.write(".tmpFresh1", "in progress");
  set_age(".tmpFresh1", std::chrono::minutes{59});
  // The near misses include five and seven characters after the prefix, a hyphen among the six,
  // and a letter before the dot. They are as old as the real leftovers, so only the name can save
  // them.
  for (const char* name : {".tmpAb3dE", ".tmpAb3dE90", ".tmpAb-dE9", "x.tmpAb3dE9", ".TMPAb3dE9",
                           "sha256-0000", "conversations.json"}) {
    dir.write(name, "foreign");
    set_age(name, old);
  }
  // The six letters of Folder fit the name pattern, so the sweep has to look at the entry's type
  // too.
  fs::create_directory(dir.path() / ".tmpFolder");  // a folder with our name stays as well
  std::error_code ec;  // the C runtime of Windows cannot set a folder's time: it stays fresh there
  fs::last_write_time(dir.path() / ".tmpFolder", now - old, ec);
  // A link with our name stays too (where the system lets a user make one).
  fs::create_symlink(dir.path() / "conversations.json", dir.path() / ".tmpLinked", ec);
  // Read from the disk rather than spelled out, because the link is missing where the system
  // refused to make it.
  const auto before = dir.entries();

  remove_stale_temp_files(dir.path());
  auto expected = before;
  std::erase(expected, ".tmpAb3dE9");
  EXPECT_EQ(dir.entries(), expected);
  EXPECT_TRUE(fs::exists(dir.path() / "sub/deeper/.tmpZZZZZZ")) << "only this folder is swept";
  EXPECT_TRUE(fs::is_directory(dir.path() / ".tmpFolder"));

  // A shorter age counts the fresh file as left over too; a missing folder is no error.
  remove_stale_temp_files(dir.path(), std::chrono::minutes{30});
  EXPECT_FALSE(fs::exists(dir.path() / ".tmpFresh1"));
  remove_stale_temp_files(dir.path() / "missing");
}

TEST(AtomicWrite, WritesWholeAndLeavesNothingOnFailure) {
  ScratchDir dir;
  const fs::path target = dir.path() / "conversations.json";
  ASSERT_TRUE(atomic_write_file(target, "[1]"));
  ASSERT_TRUE(atomic_write_file(target, "[2, 3]"));
  EXPECT_EQ(*read_file_bytes(target), "[2, 3]");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"conversations.json"});

  // The missing parent is not created, as the last listing of this test shows.
  EXPECT_FALSE(atomic_write_file(dir.path() / "no-folder" / "file", "x"));
  fs::create_directories(dir.path() / "folder" / "inside");
  EXPECT_FALSE(atomic_write_file(dir.path() / "folder", "x"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "folder" / "inside"));
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"conversations.json", "folder"}));
}

TEST(ReadFile, ReportsMissingFilesFoldersAndBrokenText) {
  ScratchDir dir;
  dir.write("good", "h\u00E9llo");
  // A lone E9 opens a three-byte character, but the letter l follows instead of a continuation
  // byte. The byte reader returns it as it stands; the text reader refuses it.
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
  // The expected text is made from the system's own error code, since both code and wording differ
  // between systems.
  EXPECT_EQ(folder.error().text, io_error_from_os(os_error::folder_opened_as_file).text);
}

}  // namespace
}  // namespace quorl
