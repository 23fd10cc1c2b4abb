/*
 * Checks how data_dir() follows LOCALAPPDATA: unset gives ./quorl, set but empty gives a bare
 * quorl, and a folder gets quorl appended without anything being created on disk.
 */
#include "quorl-chat/data_dir.h"

#include <gtest/gtest.h>

#include "scoped_env.h"

namespace quorl {
namespace {

TEST(DataDir, FollowsLocalAppData) {
  {
    ScopedEnv env{"LOCALAPPDATA", std::nullopt};
    EXPECT_EQ(data_dir(), std::filesystem::path("./quorl"));
  }
  {
    ScopedEnv env{"LOCALAPPDATA", ""};
    EXPECT_EQ(data_dir(), std::filesystem::path("quorl"));
  }
  {
    ScopedEnv env{"LOCALAPPDATA", "/home/u/AppData/Local"};
    EXPECT_EQ(data_dir(), std::filesystem::path("/home/u/AppData/Local/quorl"));
    EXPECT_FALSE(std::filesystem::exists(data_dir()));
  }
}

}  // namespace
}  // namespace quorl
