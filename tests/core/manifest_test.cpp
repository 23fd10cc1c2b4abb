/*
 * Pins down the manifest's JSON text in both directions. Writing has one exact form, compared byte
 * for byte, while reading also takes older or looser spellings and must turn them into the same
 * Manifest. Faults are compared by message first, through error_message, and by line and column in
 * a separate test. The sample manifest and the descriptor text built by the helpers are the base
 * that the tests vary.
 */
#include "quorl-core/manifest.h"

#include <gtest/gtest.h>

#include <string>

namespace quorl {
namespace {

const std::string kHexA = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
const std::string kHexB = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kDigestA = "sha256:" + kHexA;
const std::string kDigestB = "sha256:" + kHexB;

// Dereferences the result unchecked, so the text must be a valid digest with its prefix.
Digest digest_of(const std::string& text) { return *parse_digest(text); }

Manifest sample_manifest() {
  Manifest m;
  m.schema_version = 1;
  m.config = Descriptor{"application/vnd.quorl.config+json", digest_of(kDigestA), 42};
  // The size is 2^64 - 1, the largest a u64 holds. A detour through a double would round it to
  // 18446744073709551616, so the number must be kept as an integer throughout.
  m.layers = {
      Descriptor{"application/vnd.quorl.model.gguf", digest_of(kDigestB), 18446744073709551615u}};
  m.license = License{"MIT", std::nullopt, CommercialUse::Allowed};
  return m;
}

// A descriptor object with media type "m", the given digest and size 1.
std::string descriptor_json(const std::string& digest = kDigestA) {
  return R"({"media_type": "m", "digest": ")" + digest + R"(", "size": 1})";
}

// Returns the message without its position. A text that is accepted gives "no error", so a case
// that should have failed shows up as a plain mismatch.
std::string error_message(std::string_view text) {
  auto manifest = deserialize_manifest(text);
  if (manifest) return "no error";
  return manifest.error().message;
}

// The sample license has no second member, and its key is missing from the expected text rather
// than written as null.
TEST(ManifestText, IsPrettyJsonInDeclaredOrderWithoutFinalLineBreak) {
  EXPECT_EQ(serialize_manifest(sample_manifest()),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"config\": {\n"
            "    \"media_type\": \"application/vnd.quorl.config+json\",\n"
            "    \"digest\": \"" +
                kDigestA +
                "\",\n"
                "    \"size\": 42\n"
                "  },\n"
                "  \"layers\": [\n"
                "    {\n"
                "      \"media_type\": \"application/vnd.quorl.model.gguf\",\n"
                "      \"digest\": \"" +
                kDigestB +
                "\",\n"
                "      \"size\": 18446744073709551615\n"
                "    }\n"
                "  ],\n"
                "  \"license\": {\n"
                "    \"spdx\": \"MIT\",\n"
                "    \"commercial_use\": \"allowed\"\n"
                "  }\n"
                "}");
}

TEST(ManifestText, LeavesOutAbsentMembersAndWritesEmptyLayersInline) {
  Manifest m = sample_manifest();
  m.layers.clear();
  m.license.reset();
  m.config.media_type = "q\"\\\n\x01/\xc3\xa9";
  EXPECT_EQ(serialize_manifest(m),
            "{\n"
            "  \"schema_version\": 1,\n"
            "  \"config\": {\n"
            "    \"media_type\": \"q\\\"\\\\\\n\\u0001/\xc3\xa9\",\n"
            "    \"digest\": \"" +
                kDigestA +
                "\",\n"
                "    \"size\": 42\n"
                "  },\n"
                "  \"layers\": []\n"
                "}");

  // The commercial use is written even when it is unknown, because the reader refuses a license
  // without it.
  json::Writer writer(json::Layout::Compact);
  serialize_license(writer, License{std::nullopt, std::nullopt, CommercialUse::Unknown});
  EXPECT_EQ(writer.text(), R"({"commercial_use":"unknown"})");
}

TEST(ManifestText, ReadsBackEqual) {
  Manifest m = sample_manifest();
  // Takes the edge values through the round trip: an empty media type, size 0, and license text
  // with quotes and a line break that must be escaped and restored.
  m.layers.push_back(Descriptor{"", digest_of(kDigestA), 0});
  m.license = License{"Apache-2.0", "Apache License \"2\"\n", CommercialUse::Forbidden};
  auto back = deserialize_manifest(serialize_manifest(m));
  ASSERT_TRUE(back) << json::json_error_display(back.error());
  EXPECT_EQ(*back, m);
  // An absent license must come back absent, not as an empty License.
  m.license.reset();
  EXPECT_EQ(*deserialize_manifest(serialize_manifest(m)), m);
}

TEST(ManifestRead, AcceptsTheLenientForms) {
  const std::string config = R"("config": )" + descriptor_json();
  struct Case {
    std::string text;
    std::size_t layers;
    std::optional<License> license;
  };
  // Several spellings lead to one manifest. Missing layers mean none, and a missing or null
  // license means no license; unknown members are skipped; "schemaVersion" and "mediaType" stand
  // for the underscored names. A struct may also be an array of its members in declared order,
  // where optional ones at the end can be left off: "[1, {…}]" is a manifest with no layers and no
  // license. A commercial use may be a string or an object whose single key is the variant and
  // whose value is null.
  const Case cases[] = {
      {R"({"schema_version": 1, )" + config + "}", 0, std::nullopt},
      {R"({"schemaVersion": 1, )" + config + "}\n", 0, std::nullopt},
      {R"({"schema_version": 1, "license": null, )" + config + R"(, "layers": []})", 0,
       std::nullopt},
      {R"({"extra": {"x": [1, {"y": null}]}, "schema_version": 7, )" + config + R"(, "layers": [)" +
           descriptor_json("sha256-" + kHexB) + R"(, ["m", ")" + kDigestA + R"(", 2]]})",
       2, std::nullopt},
      {R"({"schema_version": 1, )" + config +
           R"(, "license": {"commercial_use": {"forbidden": null}}})",
       0, License{std::nullopt, std::nullopt, CommercialUse::Forbidden}},
      {R"({"schema_version": 1, )" + config + R"(, "license": ["MIT", null, "unknown"]})", 0,
       License{"MIT", std::nullopt, CommercialUse::Unknown}},
      {"[1, " + descriptor_json() + "]", 0, std::nullopt},
      {"[1, " + descriptor_json() + ", [], null]", 0, std::nullopt},
      {R"({"schema_version": 1, "config": {"mediaType": "m", "digest": ")" + kDigestA +
           R"(", "size": 1}})",
       0, std::nullopt},
  };
  for (const auto& c : cases) {
    auto m = deserialize_manifest(c.text);
    ASSERT_TRUE(m) << c.text << "\n" << json::json_error_display(m.error());
    // Each case spells the same config, so this comparison is the same for all, including those
    // with "mediaType" or the array form.
    EXPECT_EQ(m->config, (Descriptor{"m", digest_of(kDigestA), 1})) << c.text;
    EXPECT_EQ(m->layers.size(), c.layers) << c.text;
    EXPECT_EQ(m->license, c.license) << c.text;
  }
}

TEST(ManifestRead, DigestInFileNameFormIsWrittenBackWithAColon) {
  auto m = deserialize_manifest(R"({"schema_version": 1, "config": )" +
                                descriptor_json("sha256-" + kHexB) + "}");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->config.digest.hex(), kHexB);
  // The dash is only another way to read a digest; the writer goes back to the colon form, so a
  // manifest can change its text when it is read and saved.
  EXPECT_NE(serialize_manifest(*m).find("\"digest\": \"sha256:" + kHexB + "\""), std::string::npos);
}

TEST(ManifestRead, ReportsEachFaultWithItsMessage) {
  const std::string config = R"("config": )" + descriptor_json();
  // Takes the members of the config alone, so that a case can leave one out, repeat one or give it
  // a wrong type while the rest stays valid.
  auto with_config = [&](const std::string& members) {
    return R"({"schema_version": 1, "config": {)" + members + "}}";
  };
  auto with_license = [&](const std::string& license) {
    return R"({"schema_version": 1, )" + config + R"(, "license": )" + license + "}";
  };
  const std::string digest = R"("digest": ")" + kDigestA + R"(")";
  // An alias counts as the same field, so using both spellings is a duplicate, reported under the
  // underscored name. When several members are missing, the first in declared order is named: a
  // config with only a media type reports `digest`, not `size`. Sizes must be written as integers:
  // 1.0 and 1e3 are refused although whole, and 1e400 does not even fit a double. 4294967296 is
  // 2^32, one more than a u32 holds.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"schema_version": 1, "schemaVersion": 1, )" + config + "}",
       "duplicate field `schema_version`"},
      {with_config(R"("mediaType": "m", "media_type": "m", )" + digest + R"(, "size": 1)"),
       "duplicate field `media_type`"},
      {with_config(R"("media_type": "m", )" + digest), "missing field `size`"},
      {with_config(R"("media_type": "m")"), "missing field `digest`"},
      {R"({"layers": []})", "missing field `schema_version`"},
      {R"({"schema_version": 1})", "missing field `config`"},
      {with_config(R"("media_type": "m", )" + digest + R"(, "size": -1)"),
       "invalid value: integer `-1`, expected u64"},
      {with_config(R"("media_type": "m", )" + digest + R"(, "size": 1.0)"),
       "invalid type: floating point `1.0`, expected u64"},
      {with_config(R"("media_type": "m", )" + digest + R"(, "size": 1e3)"),
       "invalid type: floating point `1000.0`, expected u64"},
      {with_config(R"("media_type": "m", )" + digest + R"(, "size": 1e400)"),
       "number out of range"},
      {with_config(R"("media_type": "m", )" + digest + R"(, "size": "1")"),
       "invalid type: string \"1\", expected u64"},
      {with_config(R"("media_type": null, )" + digest + R"(, "size": 1)"),
       "invalid type: null, expected a string"},
      {with_config(R"("media_type": "m", "digest": "sha256:12", "size": 1)"), "invalid digest: 12"},
      {with_config(R"("media_type": "m", "digest": 5, "size": 1)"),
       "invalid type: integer `5`, expected a string"},
      {R"({"schema_version": 4294967296, )" + config + "}",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"schema_version": 1, "config": null})",
       "invalid type: null, expected struct Descriptor"},
      {R"({"schema_version": 1, )" + config + R"(, "layers": null})",
       "invalid type: null, expected a sequence"},
      {R"({"schema_version": 1, )" + config + R"(, "layers": [1]})",
       "invalid type: integer `1`, expected struct Descriptor"},
      {R"({"schema_version": 1, )" + config + R"(, "layers": [["m", ")" + kDigestA + R"("]]})",
       "invalid length 2, expected struct Descriptor with 3 elements"},
      {"[1]", "invalid length 1, expected struct Manifest with 4 elements"},
      {"[]", "invalid length 0, expected struct Manifest with 4 elements"},
      {"[1, " + descriptor_json() + ", [], null, 5]", "trailing characters"},
      {with_license("[]"), "invalid length 2, expected struct License with 3 elements"},
      {with_license(R"(["MIT"])"), "invalid length 2, expected struct License with 3 elements"},
      {with_license("{}"), "missing field `commercial_use`"},
      {with_license(R"({"commercial_use": "Allowed"})"),
       "unknown variant `Allowed`, expected one of `allowed`, `forbidden`, `unknown`"},
      {with_license(R"({"commercial_use": {"Forbidden": null}})"),
       "unknown variant `Forbidden`, expected one of `allowed`, `forbidden`, `unknown`"},
      {with_license(R"({"commercial_use": true})"), "expected value"},
      {with_license(R"({"commercial_use": null})"), "expected value"},
      {with_license(R"({"commercial_use": ["allowed"]})"), "expected value"},
      {with_license(R"({"commercial_use": {"allowed": true}})"),
       "invalid type: boolean `true`, expected unit"},
      {with_license(R"({"commercial_use": {"allowed": null, "unknown": null}})"), "expected `}`"},
      {with_license(R"({"commercial_use": {}})"), "expected value"},
      {with_license(R"("MIT")"), "invalid type: string \"MIT\", expected struct License"},
      {R"("manifest")", "invalid type: string \"manifest\", expected struct Manifest"},
      {"null", "invalid type: null, expected struct Manifest"},
      {"[1, " + descriptor_json() + "] x", "trailing characters"},
      {"", "EOF while parsing a value"},
      {"   ", "EOF while parsing a value"},
  };
  // Array lengths in the messages give the place of the first required element that is missing. A
  // license's first two elements are optional, so both [] and ["MIT"] report length 2, while an
  // empty manifest array reports 0. An array with too many elements reports trailing characters
  // instead.
  for (const auto& [text, message] : cases) EXPECT_EQ(error_message(text), message) << text;
}

TEST(ManifestRead, ErrorsCarryTheirPlace) {
  const std::pair<std::string, std::string> cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{\n  \"schema_version\": 1,\n  \"config\": {\"media_type\": \"m\", \"digest\": "
       "\"sha256:12\"}\n}",
       "invalid digest: 12 at line 3 column 53"},
      {"{\"schema_version\": 1,\n \"config\": " + descriptor_json() + "\n}\n\nx",
       "trailing characters at line 5 column 1"},
  };
  for (const auto& [text, display] : cases) {
    auto m = deserialize_manifest(text);
    ASSERT_FALSE(m) << text;
    EXPECT_EQ(json::json_error_display(m.error()), display) << text;
  }
}

TEST(ManifestRead, SkipsDeeplyNestedUnknownMembers) {
  // Nested 100000 deep, enough to exhaust the stack if each level cost a call. The config comes
  // after it, so the skip must also stop exactly at the matching bracket for the read to succeed.
  std::string deep = std::string(100000, '[') + std::string(100000, ']');
  auto m = deserialize_manifest(R"({"schema_version": 1, "blob": )" + deep + R"(, "config": )" +
                                descriptor_json() + "}");
  ASSERT_TRUE(m) << json::json_error_display(m.error());
  EXPECT_EQ(m->schema_version, 1u);
}

}  // namespace
}  // namespace quorl
