#include "quorl-app/data_dir.h"

#include <gtest/gtest.h>

#include "support/scoped_env.h"

namespace quorl {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, FollowsLocalAppDataWhenItIsSet) {
  ScopedEnv xdg{"XDG_DATA_HOME", "/xdg/data"};
  {
    ScopedEnv env{"LOCALAPPDATA", ""};
    EXPECT_EQ(data_dir(), fs::path("quorl"));
  }
  {
    ScopedEnv env{"LOCALAPPDATA", "/home/u/AppData/Local"};
    EXPECT_EQ(data_dir(), fs::path("/home/u/AppData/Local/quorl"));
    EXPECT_FALSE(fs::exists(data_dir()));
  }
  {
    ScopedEnv env{"LOCALAPPDATA", "relative/Local"};
    EXPECT_EQ(data_dir(), fs::path("relative/Local/quorl"));
  }
}

}  // namespace
}  // namespace quorl
