#include "quorl-app/data_dir.h"

#include <gtest/gtest.h>

#include "quorl-app/token.h"
#include "quorl-platform/user_folders.h"
#include "support/scoped_env.h"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

namespace quorl {
namespace {

namespace fs = std::filesystem;

// Windows tells the program its folder through LOCALAPPDATA alone; elsewhere, without that
// variable, the XDG rules give it.
constexpr bool on_windows = !user_folders_follow_xdg;

const fs::path working_folders_quorl = fs::path(".") / "quorl";

// The home folder of the user's account entry, read apart from the code under test; Windows has
// no such entry.
fs::path account_home() {
#ifndef _WIN32
  if (const passwd* account = ::getpwuid(::getuid())) return account->pw_dir;
#endif
  return {};
}

TEST(DataDir, FollowsLocalAppDataWhenItIsSet) {
  ScopedEnv xdg{"XDG_DATA_HOME", "/xdg/data"};
  struct Case {
    std::string local_app_data;
    fs::path posix;
    fs::path windows;
  };
  const Case cases[] = {
      {"", "quorl", "quorl"},
      {"/home/u/AppData/Local", "/home/u/AppData/Local/quorl", "/home/u/AppData/Local/quorl"},
      {"relative/Local", "relative/Local/quorl", "relative/Local/quorl"},
      // Taken as the system holds it: a drive and '\' separators only mean something on Windows.
      {"C:\\users\\Zo\u00EB \u0141ukasz\\AppData\\Local",
       fs::path(u8"C:\\users\\Zo\u00EB \u0141ukasz\\AppData\\Local/quorl"),
       fs::path(u8"C:\\users\\Zo\u00EB \u0141ukasz\\AppData\\Local\\quorl")},
  };
  for (const Case& c : cases) {
    ScopedEnv env{"LOCALAPPDATA", c.local_app_data};
    EXPECT_EQ(data_dir(), on_windows ? c.windows : c.posix) << c.local_app_data;
  }
  ScopedEnv env{"LOCALAPPDATA", "/home/u/AppData/Local"};
  EXPECT_FALSE(fs::exists(data_dir()));
}

TEST(DataDir, WithoutLocalAppDataIsTheXdgDataFolderOrTheWorkingFoldersQuorl) {
  ScopedEnv local{"LOCALAPPDATA", std::nullopt};
  ScopedEnv home{"HOME", "/home/u"};
  struct Case {
    std::optional<std::string> xdg_data_home;
    fs::path posix;
    fs::path windows;
  };
  const Case cases[] = {
      {"/srv/data", "/srv/data/quorl", working_folders_quorl},
      {std::nullopt, "/home/u/.local/share/quorl", working_folders_quorl},
      {"", "/home/u/.local/share/quorl", working_folders_quorl},
      // XDG: a relative value is ignored (one with a drive is relative outside Windows).
      {"relative/data", "/home/u/.local/share/quorl", working_folders_quorl},
      {"C:/xdg/data", "/home/u/.local/share/quorl", working_folders_quorl},
  };
  for (const Case& c : cases) {
    ScopedEnv xdg{"XDG_DATA_HOME", c.xdg_data_home};
    EXPECT_EQ(data_dir(), on_windows ? c.windows : c.posix) << c.xdg_data_home.value_or("(unset)");
  }

  // Without HOME the account's home folder serves.
  ScopedEnv no_xdg{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv no_home{"HOME", std::nullopt};
  if (on_windows) {
    EXPECT_EQ(data_dir(), working_folders_quorl);
  } else {
    const fs::path account = account_home();
    ASSERT_FALSE(account.empty());
    EXPECT_EQ(data_dir(), account / ".local/share/quorl");
  }
}

// Windows names the file through the variable, as its users know it; elsewhere the help shows the
// file's real path.
TEST(DataDir, TheSettingsHelpNamesTheTokenFile) {
  ScopedEnv home{"HOME", "/home/u"};
  struct Case {
    std::optional<std::string> local_app_data;
    std::optional<std::string> xdg_data_home;
    std::string posix;
    std::string windows;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/home/u/.local/share/quorl/token",
       "%LOCALAPPDATA%\\quorl\\token"},
      {std::nullopt, "C:/xdg/data", "/home/u/.local/share/quorl/token",
       "%LOCALAPPDATA%\\quorl\\token"},
      {"rel", std::nullopt, (fs::current_path() / "rel/quorl/token").string(),
       "%LOCALAPPDATA%\\quorl\\token"},
  };
  for (const Case& c : cases) {
    ScopedEnv local{"LOCALAPPDATA", c.local_app_data};
    ScopedEnv xdg{"XDG_DATA_HOME", c.xdg_data_home};
    EXPECT_EQ(saved_token_file_help_name(), on_windows ? c.windows : c.posix)
        << c.local_app_data.value_or("(unset)") << ", " << c.xdg_data_home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace quorl
