/*
 * Checks how descriptors and manifests as received are turned into the typed remote form, and how
 * that form is reduced to the manifest kept in the store. Inputs are built by hand, so no server
 * or directory is involved. A manifest goes through manifest_from_wire first, which can fail on a
 * digest, and its result then feeds manifest_for_store, which returns a plain value. Failures are
 * compared as display text.
 */
#include "quorl-registry/manifest_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace quorl {
namespace {

const std::string kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

WireDescriptor wire(std::string digest, std::string url = "") {
  return WireDescriptor{"application/vnd.quorl.model", std::move(digest), 42, std::move(url)};
}

// Folds success into "ok", so a manifest accepted by mistake shows up as a plain text mismatch
// instead of an access to a missing error.
std::string error_of(std::expected<RemoteManifest, RegistryError> result) {
  return result ? "ok" : registry_error_display(result.error());
}

TEST(ManifestConversionTest, DigestsInEitherFormAndCaseConvert) {
  // Both separators, ':' and '-', are accepted. The third text has upper-case digits, which come
  // out in lower case, so equal digests compare equal as text.
  for (std::string text : {"sha256:" + kHex, "sha256-" + kHex, "sha256:" + std::string(64, 'A')}) {
    auto converted = descriptor_from_wire(wire(text, "http://h/blob"));
    ASSERT_TRUE(converted.has_value()) << text;
    EXPECT_EQ(converted->digest.hex().size(), 64u);
    EXPECT_EQ(converted->url, "http://h/blob");
    EXPECT_EQ(converted->size, 42u);
  }
  EXPECT_EQ(descriptor_from_wire(wire("sha256:" + std::string(64, 'A')))->digest.hex(),
            std::string(64, 'a'));
}

TEST(ManifestConversionTest, AnInvalidDigestNamesItselfTwice) {
  struct Case {
    std::string digest, display;
  };
  // The text shown depends on where parsing fails: an unknown prefix is reported whole, but after
  // "sha256:" just the remainder is. Dropping one digit of kHex leaves 63, one short, and a bare
  // prefix leaves nothing after the colon.
  const Case cases[] = {
      {"md5:abc", "marketplace error: invalid digest: invalid digest: md5:abc"},
      {"sha256:" + kHex.substr(1),
       "marketplace error: invalid digest: invalid digest: " + kHex.substr(1)},
      {"sha256:", "marketplace error: invalid digest: invalid digest: "},
  };
  for (const Case& c : cases) {
    auto converted = descriptor_from_wire(wire(c.digest));
    ASSERT_FALSE(converted.has_value()) << c.digest;
    EXPECT_EQ(registry_error_display(converted.error()), c.display);
  }
}

TEST(ManifestConversionTest, TheFirstInvalidDigestInManifestOrderWins) {
  // The config is converted before the layers, so its error hides the one in the second layer.
  WireManifest both{wire("bad-config"), {wire("sha256:" + kHex), wire("bad-layer")}, std::nullopt};
  EXPECT_EQ(error_of(manifest_from_wire(both)),
            "marketplace error: invalid digest: invalid digest: bad-config");
  WireManifest layers{
      wire("sha256:" + kHex),
      {wire("sha256:" + kHex), wire("second"), wire("sha256:" + kHex), wire("fourth")},
      std::nullopt};
  EXPECT_EQ(error_of(manifest_from_wire(layers)),
            "marketplace error: invalid digest: invalid digest: second");
}

TEST(ManifestConversionTest, CommercialUseMatchesExactly) {
  struct Case {
    std::string text;
    CommercialUse use;
  };
  // Near misses such as a capital letter or a leading space give Unknown and not an error, so an
  // unfamiliar licence text does not block the conversion.
  const Case cases[] = {
      {"allowed", CommercialUse::Allowed}, {"forbidden", CommercialUse::Forbidden},
      {"Allowed", CommercialUse::Unknown}, {" allowed", CommercialUse::Unknown},
      {"maybe", CommercialUse::Unknown},   {"", CommercialUse::Unknown}};
  for (const Case& c : cases) {
    WireManifest manifest{wire("sha256:" + kHex), {}, WireLicense{"MIT", std::nullopt, c.text}};
    auto converted = manifest_from_wire(manifest);
    ASSERT_TRUE(converted.has_value());
    ASSERT_TRUE(converted->license.has_value());
    EXPECT_EQ(converted->license->commercial_use, c.use) << c.text;
    EXPECT_EQ(converted->license->spdx, "MIT");
    EXPECT_FALSE(converted->license->name.has_value());
  }
}

TEST(ManifestConversionTest, TheStoreManifestKeepsEverythingButTheUrls) {
  WireManifest wire_manifest{wire("sha256:" + kHex, "http://h/config"),
                             {wire("sha256-" + kHex, "http://h/layer"), wire("sha256:" + kHex)},
                             std::nullopt};
  auto remote = manifest_from_wire(wire_manifest);
  ASSERT_TRUE(remote.has_value());
  EXPECT_EQ(remote->config.url, "http://h/config");
  EXPECT_FALSE(remote->license.has_value());
  Manifest stored = manifest_for_store(*remote);
  EXPECT_EQ(stored.schema_version, 1u);
  EXPECT_EQ(stored.config, (Descriptor{"application/vnd.quorl.model", remote->config.digest, 42}));
  ASSERT_EQ(stored.layers.size(), 2u);
  EXPECT_EQ(stored.layers[0].digest, remote->layers[0].digest);
  EXPECT_FALSE(stored.license.has_value());
  // Searching the serialized text also catches a URL that slipped into a field not compared above.
  EXPECT_EQ(serialize_manifest(stored).find("http://"), std::string::npos);

  // A manifest without layers is valid at both steps.
  auto empty = manifest_from_wire(WireManifest{wire("sha256:" + kHex), {}, std::nullopt});
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->layers.empty());
  EXPECT_TRUE(manifest_for_store(*empty).layers.empty());
}

}  // namespace
}  // namespace quorl
