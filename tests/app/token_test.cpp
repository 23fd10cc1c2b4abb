#include "quorl-app/token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorl-platform/data_protection.h"
#include "quorl-platform/executable_folder.h"
#include "quorl-platform/user_folders.h"
#include "quorl-platform/windows_api.h"
#include "support/file_access.h"
#include "token_fixture.h"

#ifdef _WIN32
#include <dpapi.h>
#endif

namespace quorl {
namespace {

// Windows protects the saved token through its data-protection service and holds variables as
// UTF-16; elsewhere the token is sealed under a key file in the user's XDG config folder and a
// variable holds bytes.
constexpr bool on_windows = !user_folders_follow_xdg;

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

TEST_F(TokenFiles, NonUtf8VariableIsPassedOver) {
  if (on_windows) GTEST_SKIP() << "variables hold UTF-16 here: the unpaired surrogate is the case";
  ASSERT_TRUE(save_token("tok-saved", data).has_value());
  ScopedEnv env{"QUORL_MARKETPLACE_TOKEN", std::string("\xFF")};
  EXPECT_EQ(find_token(exe_dir, data), "tok-saved");
}

TEST_F(TokenFiles, SaveWorksAgainAfterTheKeyFileWasDamaged) {
  if (on_windows) GTEST_SKIP() << "the data-protection service keeps the key here";
  ASSERT_TRUE(save_token("first", data).has_value());
  const std::filesystem::path key = root.path() / "config" / "quorl" / "data-key";
  std::filesystem::resize_file(key, 31);
  EXPECT_EQ(read_saved_token(token_file), "");  // what the damaged key protected is lost
  ASSERT_TRUE(save_token("second", data).has_value());
  EXPECT_EQ(read_saved_token(token_file), "second");
  EXPECT_EQ(std::filesystem::file_size(key), 32u);
}

// token.txt is looked for beside the running executable.
TEST(TokenTxt, LiesBesideTheExecutable) {
  const auto folder = executable_folder();
  ASSERT_TRUE(folder.has_value());
  EXPECT_TRUE(std::filesystem::equivalent(*folder, QUORL_TEST_BINARY_DIR));

  ScratchDir empty;
  ScopedEnv no_data{"LOCALAPPDATA", empty.path().string()};
  ScopedEnv no_env{"QUORL_MARKETPLACE_TOKEN", std::nullopt};
  write_file(*folder / "token.txt", "\xEF\xBB\xBF beside-the-exe \r\n");
  const std::string token = find_token();
  std::filesystem::remove(*folder / "token.txt");
  EXPECT_EQ(token, "beside-the-exe") << "the byte-order mark that Windows editors write is dropped";
}

// What only Windows has: the data-protection service's own calls, variables set as UTF-16 and the
// module's own path.
#ifdef _WIN32

// Bytes protected by the service in a way this user's plain unprotection cannot undo: with
// secondary entropy, as a stand-in for another user's master key (a second user cannot log on
// under Wine).
std::string protected_for_someone_else(const std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  std::string salt = "another user's secret";
  DATA_BLOB entropy{static_cast<DWORD>(salt.size()), reinterpret_cast<BYTE*>(salt.data())};
  DATA_BLOB out{};
  if (!CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return {};
  }
  std::string result(protected_data_marker);
  result.append(reinterpret_cast<const char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return result;
}

TEST_F(TokenFiles, SavedTokenGoesThroughTheDataProtectionService) {
  ASSERT_TRUE(save_token(" \u00FCber-token\n", data).has_value());
  const std::string bytes = read_file(token_file);
  ASSERT_TRUE(is_protected_data(bytes));
  EXPECT_EQ(bytes.find("ber-token"), std::string::npos);

  // The bytes after the marker are the service's own blob: it alone turns them back.
  const std::string blob = bytes.substr(protected_data_marker.size());
  DATA_BLOB in{static_cast<DWORD>(blob.size()),
               reinterpret_cast<BYTE*>(const_cast<char*>(blob.data()))};
  DATA_BLOB out{};
  ASSERT_TRUE(CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, 0, &out));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(out.pbData), out.cbData), "\u00FCber-token");
  LocalFree(out.pbData);
  EXPECT_EQ(read_saved_token(token_file), "\u00FCber-token");
}

// A variable holding UTF-16 that is not text (an unpaired surrogate) is passed over; one outside
// the ANSI code page is read whole.
TEST_F(TokenFiles, VariablesAreReadAsWideText) {
  ASSERT_TRUE(save_token("tok-saved", data).has_value());
  SetEnvironmentVariableW(L"QUORL_MARKETPLACE_TOKEN", L"tok\xD800");
  EXPECT_EQ(find_token(exe_dir, data), "tok-saved");
  SetEnvironmentVariableW(L"QUORL_MARKETPLACE_TOKEN", L"\u0141\u00F3d\u017A-\u4E2D");
  EXPECT_EQ(find_token(exe_dir, data), "\u0141\u00F3d\u017A-\u4E2D");
  SetEnvironmentVariableW(L"QUORL_MARKETPLACE_TOKEN", nullptr);
}

// The executable's folder is found through the module's own path.
TEST(TokenTxt, TheExecutablesFolderIsTheModules) {
  const auto folder = executable_folder();
  ASSERT_TRUE(folder.has_value());
  wchar_t module[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  EXPECT_TRUE(std::filesystem::equivalent(*folder, std::filesystem::path(module).parent_path()));
}

#else

// Bytes protected under a key that is then gone (the fixture's config folder holds it), as another
// user has another key.
std::string protected_for_someone_else(const std::string& plain) {
  auto sealed = protect_data(plain);
  std::filesystem::remove_all(*user_config_home());
  return sealed.value_or(std::string());
}

#endif

TEST_F(TokenFiles, ProtectedFilesThatCannotBeUnprotectedReadAsEmpty) {
  const std::string foreign = protected_for_someone_else("secret");
  ASSERT_FALSE(foreign.empty());
  write_file(token_file, foreign);
  EXPECT_EQ(read_saved_token(token_file), "");

  ASSERT_TRUE(save_token("secret", data).has_value());
  std::string damaged = read_file(token_file);
  damaged.back() ^= 0x55;  // the blob's signature, or the seal's tag
  write_file(token_file, damaged);
  EXPECT_EQ(read_saved_token(token_file), "");

  write_file(token_file, "plain-token\r\n");
  EXPECT_EQ(read_saved_token(token_file), "plain-token");
}

}  // namespace
}  // namespace quorl
