/*
 * Checks how digest texts are read and written. parse_digest needs a "sha256:" or "sha256-"
 * prefix, digest_from_hex takes the bare digits, and both keep the value in lower case whatever
 * the input used. Refusals are compared by the text they carry as well as by their message.
 */
#include "quorl-core/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace quorl {
namespace {

const std::string kLower = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kUpper = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";

TEST(ParseDigest, AcceptsBothPrefixesAndAnyCase) {
  for (const std::string& text :
       {"sha256:" + kLower, "sha256-" + kLower, "sha256:" + kUpper, "sha256-" + kUpper}) {
    const auto digest = parse_digest(text);
    ASSERT_TRUE(digest) << text;
    EXPECT_EQ(digest->hex(), kLower);
    EXPECT_EQ(digest_display(*digest), "sha256:" + kLower);
    EXPECT_EQ(digest_file_name(*digest), "sha256-" + kLower);
  }
}

TEST(ParseDigest, RefusesCarryingTheTextThatFailed) {
  struct Case {
    std::string input;
    std::string carried;
  };
  // One digit short on its own; with a "g" or a blank added it is 64 characters long again, so
  // those cases fail on the character and not on the length.
  const std::string digits63 = kLower.substr(1);
  // After an accepted prefix the error carries only what follows it: "sha256:" gives "". Without
  // one, as in "SHA256:…" or " sha256:…", it carries the whole input.
  const Case cases[] = {
      {"sha256:", ""},
      {"sha256:" + digits63, digits63},
      {"sha256:" + kLower + "0", kLower + "0"},
      {"sha256:" + kLower + " ", kLower + " "},
      {" sha256:" + kLower, " sha256:" + kLower},
      {"SHA256:" + kLower, "SHA256:" + kLower},
      {"sha512:" + kLower, "sha512:" + kLower},
      {kLower, kLower},
      {"sha256", "sha256"},
      {"", ""},
      {"sha256:g" + digits63, "g" + digits63},
      {"sha256:" + digits63.substr(0, 31) + " " + digits63.substr(31),
       digits63.substr(0, 31) + " " + digits63.substr(31)},
      // A two-byte character in place of two digits keeps the length at 64 bytes.
      {"sha256:" + kLower.substr(2) + "\u00E9", kLower.substr(2) + "\u00E9"},
  };
  for (const auto& c : cases) {
    const auto digest = parse_digest(c.input);
    ASSERT_FALSE(digest) << c.input;
    EXPECT_EQ(digest.error(), StoreError::invalid_digest(c.carried)) << c.input;
    EXPECT_EQ(store_error_display(digest.error()), "invalid digest: " + c.carried);
  }
}

TEST(DigestFromHex, KeepsLowerCaseAndDefaultIsTheEmptyBlob) {
  ASSERT_TRUE(digest_from_hex(kUpper));
  EXPECT_EQ(*digest_from_hex(kUpper), *digest_from_hex(kLower));
  // The prefix is not stripped here, so the whole text comes back in the error.
  EXPECT_EQ(digest_from_hex("sha256:" + kLower).error(),
            StoreError::invalid_digest("sha256:" + kLower));
  EXPECT_EQ(Digest().hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

}  // namespace
}  // namespace quorl
