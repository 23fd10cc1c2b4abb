// Temporary files and the private folder on POSIX: their owner's only whatever the file-mode mask.
#include "quorl-platform/temp_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "quorl-platform/atomic_write.h"
#include "quorl-platform/private_folder.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

// Sets the process's file-mode mask for one scope.
class ScopedUmask {
 public:
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }

 private:
  mode_t old_;
};

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

TEST(TempFile, IsPrivateFromItsFirstByte) {
  ScopedUmask open_mask(0);  // whatever the mask allows, the file is the owner's only
  ScratchDir dir;
  auto file = TempFile::create(dir.path());
  ASSERT_TRUE(file);
  EXPECT_EQ(mode_of(file->path()), 0600u);
  ASSERT_TRUE(atomic_write_file(dir.path() / "written", "x"));
  EXPECT_EQ(mode_of(dir.path() / "written"), 0600u);
}


TEST(PrivateFolder, IsMadeAndKeptClosedToOthers) {
  ScopedUmask open_mask(0);
  ScratchDir dir;
  const fs::path data = dir.path() / "Local" / "quorl";
  ASSERT_TRUE(create_private_folder(data));
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_EQ(mode_of(data.parent_path()), 0777u) << "parents get the usual mode";

  // A folder left open by an earlier version is closed; what is inside stays.
  fs::permissions(data, fs::perms::all);
  dir.write("Local/quorl/conversations.json", "[]");
  ASSERT_TRUE(create_private_folder(data));
  EXPECT_EQ(mode_of(data), 0700u);
  EXPECT_TRUE(fs::exists(data / "conversations.json"));

  dir.write("blocker", "a file where the folder belongs");
  const auto blocked = create_private_folder(dir.path() / "blocker");
  ASSERT_FALSE(blocked);
  EXPECT_NE(blocked.error().text.find("blocker"), std::string::npos) << blocked.error().text;
  EXPECT_FALSE(create_private_folder(dir.path() / "blocker" / "quorl"));
}

}  // namespace
}  // namespace quorl
