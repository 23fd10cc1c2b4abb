// Temporary files on Windows: no temporary attribute left once the file has its final name, and a
// rename over a file that another handle holds. (Wine accepts the temporary attribute but does not
// keep it, so its presence while the file is written cannot be seen here.)
#include "quorl-platform/temp_file.h"

#include <gtest/gtest.h>

#include "quorl-platform/input_file.h"
#include "quorl-platform/windows_api.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

bool has_temporary_attribute(const fs::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_TEMPORARY) != 0;
}

TEST(TempFile, LosesTheTemporaryAttributeWithItsFinalName) {
  ScratchDir dir;
  dir.write("blob", "old");
  auto file = TempFile::create(dir.path());
  ASSERT_TRUE(file) << file.error().text;
  ASSERT_TRUE(file->write_all("new", 3));
  ASSERT_TRUE(file->flush_to_disk());
  ASSERT_TRUE(file->persist(dir.path() / "blob"));
  EXPECT_FALSE(has_temporary_attribute(dir.path() / "blob"));
  EXPECT_EQ(*read_file_bytes(dir.path() / "blob"), "new");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"blob"});
}

// A file open without delete sharing cannot be replaced: the rename fails with the system's error,
// the old file stays whole and the temporary file goes.
TEST(TempFile, RenameOverAFileInUseFailsAndLeavesNothingBehind) {
  ScratchDir dir;
  dir.write("manifest", "old");
  const HANDLE held = CreateFileW((dir.path() / "manifest").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  auto file = TempFile::create(dir.path());
  ASSERT_TRUE(file);
  ASSERT_TRUE(file->write_all("new", 3));
  const auto persisted = file->persist(dir.path() / "manifest");
  CloseHandle(held);
  ASSERT_FALSE(persisted);
  EXPECT_TRUE(persisted.error().text.ends_with(")")) << persisted.error().text;
  EXPECT_EQ(*read_file_bytes(dir.path() / "manifest"), "old");
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"manifest"});
}

// The temporary file is held without delete sharing while it is written: nothing removes it under
// the writer.
TEST(TempFile, OpenFilesCannotBeDeleted) {
  ScratchDir dir;
  auto file = TempFile::create(dir.path());
  ASSERT_TRUE(file);
  EXPECT_FALSE(DeleteFileW(file->path().c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

}  // namespace
}  // namespace quorl
