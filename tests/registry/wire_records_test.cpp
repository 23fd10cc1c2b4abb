/*
 * Pins down how JSON text becomes the wire records, without a server. Records are read from
 * objects by key or from arrays by position, and the tests go through defaults, refusals, error
 * positions and nesting depth. Optional fields take null or absence as empty, while fields with a
 * default may be left out but not set to null.
 */
#include "quorl-registry/wire_records.h"

#include <gtest/gtest.h>

#include <string>

namespace quorl {
namespace {

const std::string kHex(64, 'a');

TEST(WireRecordsTest, ResolveAnswersReadInEitherForm) {
  // All four read as an empty record: no fields as object or array, explicit nulls, and whitespace
  // around the value.
  for (const char* body : {"{}", "[]", R"({"manifest":null,"retry_after":null})", " {}\n"}) {
    auto read = deserialize_wire_resolve(body);
    ASSERT_TRUE(read.has_value()) << body;
    EXPECT_EQ(*read, WireResolve{}) << body;
  }
  auto pending = deserialize_wire_resolve(R"({"job_id":"j1","retry_after":0,"stage":"ingesting"})");
  ASSERT_TRUE(pending.has_value());
  EXPECT_EQ(pending->job_id, "j1");
  EXPECT_EQ(pending->retry_after, 0u);
  EXPECT_EQ(pending->stage, "ingesting");
  // Positions stand for manifest, job_id, retry_after and stage. Three elements leave the stage
  // unset, so an array may stop early once the rest is optional.
  auto as_array = deserialize_wire_resolve(R"([null,"j2",5])");
  ASSERT_TRUE(as_array.has_value());
  EXPECT_EQ(as_array->job_id, "j2");
  EXPECT_EQ(as_array->retry_after, 5u);
  EXPECT_FALSE(as_array->stage.has_value());
}

TEST(WireRecordsTest, AManifestWithOnlyAConfigTakesItsDefaults) {
  // The unknown key holds nested values, which must be skipped as a whole without spoiling the
  // manifest before it.
  auto read = deserialize_wire_resolve(R"({"manifest":{"config":{"media_type":"m","digest":"d",
      "size":3}},"unknown":[[[{"deep":true}]]]})");
  ASSERT_TRUE(read.has_value());
  ASSERT_TRUE(read->manifest.has_value());
  EXPECT_EQ(read->manifest->config, (WireDescriptor{"m", "d", 3, ""}));
  EXPECT_TRUE(read->manifest->layers.empty());
  EXPECT_FALSE(read->manifest->license.has_value());

  // The manifest array is config, layers, license, and arrays nest inside it. The layer stops
  // after its size and gets an empty url, while the empty license object counts as present, with
  // its own defaults.
  auto license = deserialize_wire_resolve(R"({"manifest":[["m","d",1,"u"],[["m2","d2",2]],{}]})");
  ASSERT_TRUE(license.has_value());
  EXPECT_EQ(license->manifest->config.url, "u");
  EXPECT_EQ(license->manifest->layers, (std::vector<WireDescriptor>{{"m2", "d2", 2, ""}}));
  EXPECT_EQ(license->manifest->license, (WireLicense{std::nullopt, std::nullopt, ""}));
}

TEST(WireRecordsTest, RefusesWhatTheRulesRefuse) {
  // Left without its closing brace, so a case can add another key to the config or close it first.
  const std::string config = R"("config":{"media_type":"m","digest":"d","size":1)";
  // The url, the layers and commercial_use have defaults, yet a null in their place is refused.
  // Whole values such as 1.0 and 1e3 fail because of how they are written, not their amount. A
  // repeated key fails even if its first value was null. Arrays fail when too short for the
  // required fields and when too long: a config takes three or four elements, and a resolve answer
  // at most four.
  const std::string cases[] = {
      // nulls where a value is required or defaulted
      R"({"manifest":{)" + config + R"(,"url":null}}})",
      R"({"manifest":{)" + config + R"(},"layers":null}})",
      R"({"manifest":{)" + config + R"(},"license":{"commercial_use":null}}})",
      // sizes that are not u64
      R"({"manifest":{"config":{"media_type":"m","digest":"d","size":-1}}})",
      R"({"manifest":{"config":{"media_type":"m","digest":"d","size":1.0}}})",
      R"({"manifest":{"config":{"media_type":"m","digest":"d","size":1e3}}})",
      R"({"manifest":{"config":{"media_type":"m","digest":"d","size":"1"}}})",
      // duplicates, wrong key forms, array lengths
      R"({"stage":null,"stage":"queued"})",
      R"({"manifest":{"config":{"mediaType":"m","digest":"d","size":1}}})",
      R"({"manifest":{"config":["m","d"]}})",
      R"({"manifest":{"config":["m","d",1,"u","extra"]}})",
      R"({"manifest":[]})",
      R"([null,null,null,null,null])",
      R"({"job_id":"j",})",
      // not a record, trailing text
      R"("text")",
      "null",
      "{} x",
      "",
  };
  for (const std::string& body : cases) {
    EXPECT_FALSE(deserialize_wire_resolve(body).has_value()) << body;
  }
  // 2^64 - 1 is the largest value a 64-bit size can hold and must come through exactly, without
  // passing through a double.
  auto max = deserialize_wire_resolve(
      R"({"manifest":{"config":{"media_type":"m","digest":"d","size":18446744073709551615}}})");
  ASSERT_TRUE(max.has_value());
  EXPECT_EQ(max->manifest->config.size, 18446744073709551615u);
}

TEST(WireRecordsTest, ErrorsReportTheirPlace) {
  auto error = deserialize_wire_resolve("{\n  \"retry_after\": \"2\"\n}");
  ASSERT_FALSE(error.has_value());
  EXPECT_EQ(error.error().line, 2u);
  EXPECT_GT(error.error().column, 0u);
}

TEST(WireRecordsTest, SkippedValuesMayNestDeeperThanTheLimitButReadOnesMayNot) {
  // 500 levels, properly closed, under a key no record knows: skipping them must not run into the
  // depth limit.
  std::string deep_unknown = R"({"other":)" + std::string(500, '[') + std::string(500, ']') + "}";
  EXPECT_TRUE(deserialize_wire_resolve(deep_unknown).has_value());
  // The same kind of nesting under a known key is read, not skipped, and must end in an error
  // instead of using up the stack.
  std::string deep_manifest = R"({"manifest":)" + std::string(100000, '[');
  EXPECT_FALSE(deserialize_wire_resolve(deep_manifest).has_value());
  std::string deep_layers = R"({"manifest":{"config":["m","d",1],"layers":)" +
                            std::string(200, '[') + std::string(200, ']') + "}}";
  EXPECT_FALSE(deserialize_wire_resolve(deep_layers).has_value());
}

TEST(WireRecordsTest, MintUrlsAndErrorBodies) {
  EXPECT_EQ(deserialize_wire_mint_url(R"({"url":"http://h/b"})").value().url, "http://h/b");
  EXPECT_EQ(deserialize_wire_mint_url(R"(["http://h/c"])").value().url, "http://h/c");
  EXPECT_FALSE(deserialize_wire_mint_url("{}").has_value());
  EXPECT_FALSE(deserialize_wire_mint_url("[]").has_value());
  EXPECT_FALSE(deserialize_wire_mint_url(R"({"url":null})").has_value());

  EXPECT_EQ(
      deserialize_wire_error(R"({"error":{"message":"no commercial use"}})").value().error.message,
      "no commercial use");
  EXPECT_EQ(deserialize_wire_error(R"({"error":{}})").value().error.message, "");
  // The outer array holds the error record and the inner empty one leaves the message at its
  // default. A bare "[]", refused below, lacks the error record itself.
  EXPECT_EQ(deserialize_wire_error(R"([[]])").value().error.message, "");
  EXPECT_FALSE(deserialize_wire_error(R"({"error":"text"})").has_value());
  EXPECT_FALSE(deserialize_wire_error(R"({"error":{"message":null}})").has_value());
  EXPECT_FALSE(deserialize_wire_error("[]").has_value());
}

}  // namespace
}  // namespace quorl
