// The data folder on systems that follow the XDG base-directory rules.
#include "quorl-app/data_dir.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include "quorl-app/token.h"
#include "support/scoped_env.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

// LOCALAPPDATA has to be unset, since the folder it names would be used ahead of the XDG one. HOME
// is fixed so that the default path is known.
TEST(DataDir, WithoutLocalAppDataIsTheXdgDataFolder) {
  ScopedEnv local{"LOCALAPPDATA", std::nullopt};
  ScopedEnv home{"HOME", "/home/u"};
  struct Case {
    std::optional<std::string> xdg_data_home;
    fs::path expected;
  };
  const Case cases[] = {
      {"/srv/data", "/srv/data/quorl"},
      {std::nullopt, "/home/u/.local/share/quorl"},
      {"", "/home/u/.local/share/quorl"},
      {"relative/data", "/home/u/.local/share/quorl"},  // XDG: a relative value is ignored
  };
  for (const Case& c : cases) {
    ScopedEnv xdg{"XDG_DATA_HOME", c.xdg_data_home};
    EXPECT_EQ(data_dir(), c.expected) << c.xdg_data_home.value_or("(unset)");
  }

  // Without HOME the account's home folder serves.
  ScopedEnv no_xdg{"XDG_DATA_HOME", std::nullopt};
  ScopedEnv no_home{"HOME", std::nullopt};
  // The expected folder comes from the account entry of whoever runs the test. getpwuid gives null
  // for a user id without an entry, and the assertion stops the test before pw_dir is read.
  const passwd* account = ::getpwuid(::getuid());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(data_dir(), fs::path(account->pw_dir) / ".local/share/quorl");
}

TEST(DataDir, TheSettingsHelpNamesTheRealTokenFile) {
  ScopedEnv home{"HOME", "/home/u"};
  {
    ScopedEnv local{"LOCALAPPDATA", std::nullopt};
    ScopedEnv xdg{"XDG_DATA_HOME", std::nullopt};
    EXPECT_EQ(saved_token_file_help_name(), "/home/u/.local/share/quorl/token");
  }
  {
    ScopedEnv local{"LOCALAPPDATA", "rel"};
    // A relative LOCALAPPDATA is shown to the user as a full path: with /work as working folder,
    // "rel" gives /work/rel/quorl/token.
    EXPECT_EQ(saved_token_file_help_name(), (fs::current_path() / "rel/quorl/token").string());
  }
}

}  // namespace
}  // namespace quorl
