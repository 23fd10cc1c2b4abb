// The data folder's files on POSIX: a FIFO in place of one is passed over at once, never waited on.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "quorl-app/conversations.h"
#include "quorl-app/token.h"
#include "token_fixture.h"

namespace quorl {
namespace {

void make_fifo(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path;
}

TEST_F(TokenFiles, FifosInPlaceOfTheTokenFilesGiveTheNextSource) {
  make_fifo(exe_dir / "token.txt");
  make_fifo(token_file);
  ScopedEnv env{"QUORL_MARKETPLACE_TOKEN", std::nullopt};
  EXPECT_EQ(find_token(exe_dir, data), "");
  ScopedEnv set{"QUORL_MARKETPLACE_TOKEN", std::string("tok-env")};
  EXPECT_EQ(find_token(exe_dir, data), "tok-env");
}

TEST_F(TokenFiles, AFifoInPlaceOfTheConversationsIsSetAsideAndReplaced) {
  const auto file = data / "conversations.json";
  make_fifo(file);
  EXPECT_EQ(load_conversations(data), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(file)));
  const Conversation chat = Conversation::make("m:1");
  ASSERT_TRUE(save_conversations({chat}, data).has_value());
  EXPECT_EQ(load_conversations(data), std::vector{chat});
}

}  // namespace
}  // namespace quorl
