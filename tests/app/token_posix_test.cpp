// Token sources on POSIX: environment values that are not UTF-8, and the key file of the protection.
#include "quorl-app/token.h"

#include <gtest/gtest.h>

#include "token_fixture.h"

namespace quorl {
namespace {

TEST_F(TokenFiles, NonUtf8VariableIsPassedOver) {
  ASSERT_TRUE(save_token("tok-saved", data).has_value());
  ScopedEnv env{"QUORL_MARKETPLACE_TOKEN", std::string("\xFF")};
  EXPECT_EQ(find_token(exe_dir, data), "tok-saved");
}

TEST_F(TokenFiles, TokenProtectedUnderAnotherKeyReadsAsEmpty) {
  ASSERT_TRUE(save_token("secret", data).has_value());
  std::filesystem::remove_all(root.path() / "config");  // another user has another key
  EXPECT_EQ(read_saved_token(token_file), "");
}

TEST_F(TokenFiles, SaveWorksAgainAfterTheKeyFileWasDamaged) {
  ASSERT_TRUE(save_token("first", data).has_value());
  const std::filesystem::path key = root.path() / "config" / "quorl" / "data-key";
  std::filesystem::resize_file(key, 31);
  EXPECT_EQ(read_saved_token(token_file), "");  // what the damaged key protected is lost
  ASSERT_TRUE(save_token("second", data).has_value());
  EXPECT_EQ(read_saved_token(token_file), "second");
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
}

}  // namespace
}  // namespace quorl
