#include "quorl-app/token.h"

#include <gtest/gtest.h>

#include "quorl-platform/data_protection.h"
#include "support/file_access.h"
#include "token_fixture.h"

namespace quorl {
namespace {

TEST_F(TokenFiles, SourcesAreTakenInOrderAndTrimmed) {
  struct Case {
    const char* what;
    std::optional<std::string> token_txt;
    std::optional<std::string> env;
    std::optional<std::string> saved;  // saved through save_token
    std::string expected;
    bool exe_dir_known = true;
  };
  const Case cases[] = {
      {"file wins", " tok-file \r\n", "tok-env", "tok-saved", "tok-file"},
      {"blank file passed over", " \n\t\n", "tok-env", std::nullopt, "tok-env"},
      {"byte-order mark dropped", "\xEF\xBB\xBF tok\r\n", "tok-env", std::nullopt, "tok"},
      {"byte-order mark alone passed over", "\xEF\xBB\xBF\r\n", "tok-env", std::nullopt, "tok-env"},
      {"only the first mark dropped", "\xEF\xBB\xBF\xEF\xBB\xBFtok", "tok-env", std::nullopt,
       "\xEF\xBB\xBFtok"},
      {"non-UTF-8 file passed over", "\xFFtok", "tok-env", std::nullopt, "tok-env"},
      {"Unicode white space trimmed", std::nullopt, "\xE3\x80\x80tok en\xC2\xA0", std::nullopt,
       "tok en"},
      {"blank variable, nothing saved", std::nullopt, "  ", std::nullopt, ""},
      {"variable unset", std::nullopt, std::nullopt, " tok-saved ", "tok-saved"},
      {"executable folder unknown", "tok-file", std::nullopt, "tok-saved", "tok-saved", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(exe_dir);
    std::filesystem::remove_all(data);
    if (c.token_txt) write_file(exe_dir / "token.txt", *c.token_txt);
    if (c.saved) {
      ASSERT_TRUE(save_token(*c.saved, data).has_value());
    }
    ScopedEnv env{"QUORL_MARKETPLACE_TOKEN", c.env};
    const auto folder = c.exe_dir_known ? std::optional(exe_dir) : std::nullopt;
    EXPECT_EQ(find_token(folder, data), c.expected);
  }
}

TEST_F(TokenFiles, SavedTokenIsProtectedPrivateAndReadBack) {
  ASSERT_TRUE(save_token("  secret-token \n", data).has_value());  // makes the data folder
  const std::string bytes = read_file(token_file);
  EXPECT_TRUE(is_protected_data(bytes));
  EXPECT_EQ(bytes.find("secret-token"), std::string::npos);
  if constexpr (file_modes_decide_access) {
    const auto mode = [](const std::filesystem::path& p) {
      return std::filesystem::status(p).permissions() & std::filesystem::perms::all;
    };
    using std::filesystem::perms;
    EXPECT_EQ(mode(token_file), perms::owner_read | perms::owner_write);
    EXPECT_EQ(mode(data), perms::owner_all);
  }
  EXPECT_EQ(read_saved_token(token_file), "secret-token");

  // A second save replaces the file whole and leaves no temporary file behind.
  ASSERT_TRUE(save_token("next", data).has_value());
  EXPECT_EQ(read_saved_token(token_file), "next");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data), {}), 1);
}

TEST_F(TokenFiles, SavedFileFormsThatGiveTheEmptyToken) {
  // A plain token is still read, also after a byte-order mark.
  write_file(token_file, "plain-token\n");
  EXPECT_EQ(read_saved_token(token_file), "plain-token");
  write_file(token_file, "\xEF\xBB\xBFplain-token\n");
  EXPECT_EQ(read_saved_token(token_file), "plain-token");

  // A blank token is saved as the protected empty text.
  ASSERT_TRUE(save_token(" \t\n", data).has_value());
  EXPECT_TRUE(is_protected_data(read_file(token_file)));
  EXPECT_EQ(read_saved_token(token_file), "");

  // Damaged protected bytes.
  ASSERT_TRUE(save_token("secret", data).has_value());
  std::string bytes = read_file(token_file);
  bytes.back() ^= 0x20;
  write_file(token_file, bytes);
  EXPECT_EQ(read_saved_token(token_file), "");

  // Plain bytes that are not UTF-8, and a missing file.
  write_file(token_file, "tok\xC0");
  EXPECT_EQ(read_saved_token(token_file), "");
  EXPECT_EQ(read_saved_token(data / "missing"), "");
}

TEST_F(TokenFiles, SaveFailsWhenTheDataFolderCannotBeMade) {
  write_file(root.path() / "blocker", "a file where a folder should be");
  const auto saved = save_token("secret", root.path() / "blocker" / "quorl");
  ASSERT_FALSE(saved.has_value());
  EXPECT_NE(saved.error().find("blocker"), std::string::npos) << saved.error();
}

}  // namespace
}  // namespace quorl
