/*
 * Checks that text sealed by protect_data is opened by unprotect_data only with the key that
 * sealed it. The key is a file in the config folder, and the fixture points XDG_CONFIG_HOME at a
 * scratch folder so that the user's own key is not touched. Protecting makes the key when it is
 * absent and replaces one that may not be used; unprotecting only reads it, and reports an error
 * otherwise.
 */
#include "quorl-platform/data_protection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

// home must stay declared before config, whose initializer takes its path. key_file() spells out
// where the key is expected, apart from the code under test.
class DataProtection : public ::testing::Test {
 protected:
  ScratchDir home;
  ScopedEnv config{"XDG_CONFIG_HOME", home.path().string()};
  std::filesystem::path key_file() const { return home.path() / "quorl" / "data-key"; }
};

TEST_F(DataProtection, RoundTripsAndMakesAPrivateKeyOnFirstUse) {
  ASSERT_FALSE(std::filesystem::exists(key_file()));
  // The length is given because the text holds a nul at its eighth byte; without it the string
  // would end after 7 of the 17 bytes.
  const std::string secret("tok\xC3\xA9n \0 with nul", 17);
  auto sealed = protect_data(secret);
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_TRUE(is_protected_data(*sealed));
  EXPECT_EQ(sealed->find("with nul"), std::string::npos);

  struct stat info {};
  ASSERT_EQ(::stat(key_file().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_size, 32);

  auto again = protect_data(secret);  // same key, fresh nonce
  ASSERT_TRUE(again.has_value());
  EXPECT_NE(*again, *sealed);
  EXPECT_EQ(unprotect_data(*sealed), secret);
  EXPECT_EQ(unprotect_data(*again), secret);
  // Empty text is valid input and comes back as "", not as an error.
  EXPECT_EQ(unprotect_data(*protect_data("")), "");
}

TEST_F(DataProtection, RefusesDamagedForeignAndUnmarkedBytes) {
  auto sealed = protect_data("secret");
  ASSERT_TRUE(sealed.has_value());

  std::string flipped = *sealed;
  // A single changed bit must make the whole text unreadable, rather than give back a slightly
  // different secret.
  flipped[flipped.size() / 2 + 6] ^= 0x01;
  EXPECT_FALSE(unprotect_data(flipped).has_value());
  EXPECT_FALSE(unprotect_data(sealed->substr(0, sealed->size() - 1)).has_value());
  // The marker alone has nothing after it to open, and must give an error rather than an empty
  // text.
  EXPECT_FALSE(unprotect_data(protected_data_marker).has_value());
  EXPECT_FALSE(unprotect_data("secret").has_value());
  EXPECT_FALSE(is_protected_data("secret"));

  // Another user's key (here: a new key) cannot open it, and unprotecting never makes a key.
  std::filesystem::remove(key_file());
  EXPECT_FALSE(unprotect_data(*sealed).has_value());
  EXPECT_FALSE(std::filesystem::exists(key_file()));
  ASSERT_TRUE(protect_data("other").has_value());
  EXPECT_FALSE(unprotect_data(*sealed).has_value());
}

// Key files that may not be used: each is refused for unprotecting, and protecting replaces it
// with a new private key, so that saving works again without the user deleting anything.
TEST_F(DataProtection, UnusableKeyFilesAreRefusedAndReplacedByProtecting) {
  // spoil turns a freshly made, valid key into an unusable one, and problem is the end of the
  // message expected for it. spoil is a plain function pointer, so its lambdas cannot capture and
  // get the key's path as an argument.
  struct Case {
    const char* what;
    void (*spoil)(const std::filesystem::path& key);
    const char* problem;
  };
  const Case cases[] = {
      {"too short", [](const auto& key) { std::ofstream(key, std::ios::trunc) << "short"; },
       "is damaged"},
      {"too long", [](const auto& key) { std::ofstream(key, std::ios::app) << "one byte more"; },
       "is damaged"},
      {"readable by others",
       [](const auto& key) {
         // Takes the mode from 0600 to 0604; the contents stay a valid key, so the mode alone
         // causes the refusal.
         std::filesystem::permissions(key, std::filesystem::perms::others_read,
                                      std::filesystem::perm_options::add);
       },
       "is open to other users"},
      {"writable by the group",
       [](const auto& key) {
         std::filesystem::permissions(key, std::filesystem::perms::group_write,
                                      std::filesystem::perm_options::add);
       },
       "is open to other users"},
      {"someone else's", [](const auto& key) { ASSERT_EQ(::chown(key.c_str(), 4242, 4242), 0); },
       "belongs to another user"},
      {"a link to a private key",
       [](const auto& key) {
         // The link leads to the original key, still private and whole, so it is refused only for
         // being a link.
         std::filesystem::rename(key, key.parent_path() / "elsewhere");
         std::filesystem::create_symlink(key.parent_path() / "elsewhere", key);
       },
       "is a link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (std::string_view(c.what) == "someone else's" && ::geteuid() != 0) {
      continue;  // only the superuser can give a file away
    }
    // Clears the whole folder, including the "elsewhere" file of the link case, so that each case
    // starts by making a new key.
    std::filesystem::remove_all(key_file().parent_path());
    auto sealed = protect_data("secret");
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    c.spoil(key_file());

    auto refused = unprotect_data(*sealed);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error(), "the key file " + key_file().string() + " " + c.problem);

    auto resealed = protect_data("again");
    ASSERT_TRUE(resealed.has_value()) << resealed.error();
    struct stat info {};
    // lstat looks at the entry itself; stat would follow a link that was left in place and report
    // its target as a regular file.
    ASSERT_EQ(::lstat(key_file().c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_EQ(info.st_size, 32);
    EXPECT_EQ(unprotect_data(*resealed), "again");
    // Replacing the key has a price: text sealed under the old one can no longer be opened. In the
    // link case, success here would mean the old key behind the link was still in use.
    EXPECT_FALSE(unprotect_data(*sealed).has_value()) << "a new key, not the spoilt one";
  }
}

// With XDG_CONFIG_HOME unset the key belongs in .config under HOME, and that folder has to be made
// on first use.
TEST(DataProtectionKeyFolder, FallsBackToTheHomeConfigFolder) {
  ScratchDir home;
  ScopedEnv unset_config{"XDG_CONFIG_HOME", std::nullopt};
  ScopedEnv set_home{"HOME", home.path().string()};
  auto sealed = protect_data("x");
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_TRUE(std::filesystem::is_regular_file(home.path() / ".config" / "quorl" / "data-key"));
  EXPECT_EQ(unprotect_data(*sealed), "x");

  // XDG: a relative XDG_CONFIG_HOME is ignored.
  ScopedEnv relative_config{"XDG_CONFIG_HOME", "relative"};
  // Opening the earlier text proves that the key under HOME is still the one read.
  EXPECT_EQ(unprotect_data(*sealed), "x");
  EXPECT_FALSE(std::filesystem::exists("relative"));
}

}  // namespace
}  // namespace quorl
