/*
 * Seals strings with a key kept in a file under the user's configuration folder and opens them
 * again. Sealing makes the key on first use, while opening only reads it, so sealed bytes are lost
 * once their key is gone. The tests point the environment at a scratch folder, which keeps the
 * real user's key out of play.
 */
#include "quorl-platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "scoped_env.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

class DataProtection : public ::testing::Test {
 protected:
  // Must stay declared before config, whose initialiser uses its path; members are built in
  // declaration order.
  ScratchDir home;
  ScopedEnv config{"XDG_CONFIG_HOME", home.path().string()};
  std::filesystem::path key_file() const { return home.path() / "quorl" / "data-key"; }
};

TEST_F(DataProtection, RoundTripsAndMakesAPrivateKeyOnFirstUse) {
  ASSERT_FALSE(std::filesystem::exists(key_file()));
  // The explicit length keeps the embedded nul and what follows it; without it the string would
  // end at the nul, after seven bytes.
  const std::string secret("tok\xC3\xA9n \0 with nul", 17);
  auto sealed = protect_data(secret);
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_TRUE(is_protected_data(*sealed));
  EXPECT_EQ(sealed->find("with nul"), std::string::npos);

  struct stat info {};
  ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
  // The mask drops the file type bits, leaving read and write for the owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);

  auto again = protect_data(secret);  // same key, fresh nonce
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(unprotect_data(*sealed), secret);
  EXPECT_EQ(unprotect_data(*again), secret);
  EXPECT_EQ(unprotect_data(*protect_data("")), "");
}

TEST_F(DataProtection, RefusesDamagedForeignAndUnmarkedBytes) {
  auto sealed = protect_data("secret");
  ASSERT_TRUE(sealed.has_value());

  std::string flipped = *sealed;
  // Changes a single bit, which must be enough for opening to fail rather than return altered
  // text.
  flipped[flipped.size() / 2 + 6] ^= 0x01;
  EXPECT_FALSE(unprotect_data(flipped).has_value());
  EXPECT_FALSE(unprotect_data(sealed->substr(0, sealed->size() - 1)).has_value());
  EXPECT_FALSE(unprotect_data(protected_data_marker).has_value());
  EXPECT_FALSE(unprotect_data("secret").has_value());
  EXPECT_FALSE(is_protected_data("secret"));

  // Another user's key (here: a new key) cannot open it, and unprotecting never makes a key.
  std::filesystem::remove(key_file());
  EXPECT_FALSE(unprotect_data(*sealed).has_value());
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  // Sealing makes a new key here, so the next check fails because of the wrong key, not a missing
  // one.
  ASSERT_TRUE(protect_data("other").has_value());
  EXPECT_FALSE(unprotect_data(*sealed).has_value());
}

TEST_F(DataProtection, ADamagedKeyFileIsAnErrorAndIsLeftAlone) {
  std::filesystem::create_directories(key_file().parent_path());
  std::ofstream(key_file()) << "short";
  EXPECT_FALSE(protect_data("x").has_value());
  // Still the five bytes of "short": a damaged key is not replaced by a new one.
  EXPECT_EQ(std::filesystem::file_size(key_file()), 5u);
}

// Does not use the fixture, because that sets XDG_CONFIG_HOME and the fallback to HOME needs it
// unset.
TEST(DataProtectionKeyFolder, FallsBackToTheHomeConfigFolder) {
  ScratchDir home;
  ScopedEnv unset_config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv set_home{"HOME", home.path().string()};
  auto sealed = protect_data("x");
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / ".config" / "quorl" / "data-key"));
  EXPECT_EQ(unprotect_data(*sealed), "x");
}

}  // namespace
}  // namespace quorl
