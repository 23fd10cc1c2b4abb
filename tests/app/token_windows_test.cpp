// The token on Windows: the saved file under the data-protection service, token.txt beside the
// executable, and environment values read through the wide-character API.
#include "quorl-app/token.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorl-platform/data_protection.h"
#include "quorl-platform/executable_folder.h"
#include "quorl-platform/windows_api.h"
#include "token_fixture.h"

#include <dpapi.h>

namespace quorl {
namespace {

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

TEST_F(TokenFiles, ProtectedFilesThatCannotBeUnprotectedReadAsEmpty) {
  const std::string foreign = protected_for_someone_else("secret");
  ASSERT_FALSE(foreign.empty());
  write_file(token_file, foreign);
  EXPECT_EQ(read_saved_token(token_file), "");

  ASSERT_TRUE(save_token("secret", data).has_value());
  std::string damaged = read_file(token_file);
  damaged.back() ^= 0x55;  // the blob's signature
  write_file(token_file, damaged);
  EXPECT_EQ(read_saved_token(token_file), "");

  write_file(token_file, "plain-token\r\n");
  EXPECT_EQ(read_saved_token(token_file), "plain-token");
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

// token.txt is looked for beside the running executable, found through the module's own path.
TEST(TokenTxt, LiesBesideTheExecutable) {
  const auto folder = executable_folder();
  ASSERT_TRUE(folder.has_value());
  wchar_t module[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameW(nullptr, module, MAX_PATH), 0u);
  EXPECT_TRUE(std::filesystem::equivalent(*folder, std::filesystem::path(module).parent_path()));
  EXPECT_TRUE(std::filesystem::equivalent(*folder, QUORL_TEST_BINARY_DIR));

  ScratchDir empty;
  ScopedEnv no_data{"LOCALAPPDATA", empty.path().string()};
  ScopedEnv no_env{"QUORL_MARKETPLACE_TOKEN", std::nullopt};
  write_file(*folder / "token.txt", "\xEF\xBB\xBF beside-the-exe \r\n");
  const std::string token = find_token();
  std::filesystem::remove(*folder / "token.txt");
  EXPECT_EQ(token, "beside-the-exe") << "the byte-order mark that Windows editors write is dropped";
}

}  // namespace
}  // namespace quorl
