// The data folder on Windows: %LOCALAPPDATA%\quorl, else .\quorl under the working folder.
#include "quorl-app/data_dir.h"

#include <gtest/gtest.h>

#include "quorl-app/token.h"
#include "support/scoped_env.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, WithoutLocalAppDataIsTheWorkingFoldersQuorl) {
  ScopedEnv local{"LOCALAPPDATA", std::nullopt};
  ScopedEnv xdg{"XDG_DATA_HOME", "C:/xdg/data"};  // not a Windows setting
  EXPECT_EQ(data_dir(), fs::path(".") / "quorl");
  EXPECT_EQ(saved_token_file_help_name(), "%LOCALAPPDATA%\\quorl\\token");
}

TEST(DataDir, LocalAppDataSetEmptyIsTheRelativeQuorl) {
  ScopedEnv local{"LOCALAPPDATA", ""};
  EXPECT_EQ(data_dir(), fs::path("quorl"));
}

TEST(DataDir, LocalAppDataWithADriveAndWideCharacters) {
  ScopedEnv local{"LOCALAPPDATA", "C:\\users\\Zo\u00EB \u0141ukasz\\AppData\\Local"};
  EXPECT_EQ(data_dir(), fs::path(L"C:\\users\\Zo\u00EB \u0141ukasz\\AppData\\Local\\quorl"));
}

}  // namespace
}  // namespace quorl
