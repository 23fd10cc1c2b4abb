// Model references on Windows: a part that Win32 would rewrite or read as something else is
// refused with the invalid-name error, and a host's port is spelt out in its folder name.
#include "quorl-core/model_name.h"

#include <gtest/gtest.h>

#include <string>

#include "quorl/settings.h"

namespace quorl {
namespace {

const std::string kHost = settings::registry_host;

TEST(ParseModelName, RefusesWhatWin32WouldRewriteOrMisread) {
  const std::string inputs[] = {
      ".. /m",      "ns/.. /m",     "ns/m.",        "ns./m",      "m :beta",   "m:beta.",
      "h/ns /m",    "...",          "con",          "CON.txt",    "ns/Aux/m",  "nul .gguf",
      "com1",       "LPT9.x.y",     "ns/COM\u00B9", "prn:latest", "m:con",     "ab:",
      "mm:rc:beta", "h:x/ns/a:b:c", "m<1",          "m>1",        "m\"1",      "m|1",
      "m?",         "m*",           "ns/m\x01",     "m\x1F:beta", "h<1>/ns/m", "h|1/ns/m",
  };
  for (const auto& input : inputs) {
    const auto got = parse_model_name(input);
    ASSERT_FALSE(got) << input;
    EXPECT_EQ(store_error_display(got.error()), "invalid model name: " + input);
  }
}

TEST(ParseModelName, AcceptsNamesThatAreOnlyLikeDevices) {
  for (const char* input : {"con1", "console", "com0", "lpt10", "comx", "m.x", ".hidden", "a b/c d",
                            "Zo\u00EB/\u0141ukasz:v1"}) {
    EXPECT_TRUE(parse_model_name(input)) << input;
  }
}

// A host with a port (which the reference rules allow) keeps it: its folder name writes ':' as
// "%3A" and '%' as "%25", so two hosts never share a folder.
TEST(ModelNameManifestPath, SpellsTheHostsPortOut) {
  const auto name = parse_model_name("h1:5000/ns/m:beta");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->host, "h1:5000");
  EXPECT_EQ(model_name_display(*name), "h1:5000/ns/m:beta");
  EXPECT_EQ(model_name_manifest_path(*name),
            std::filesystem::path("h1%3A5000") / "ns" / "m" / "beta");
  const auto percent = parse_model_name("h1%3A5000/ns/m:beta");
  ASSERT_TRUE(percent);
  EXPECT_EQ(model_name_manifest_path(*percent),
            std::filesystem::path("h1%253A5000") / "ns" / "m" / "beta");
}

}  // namespace
}  // namespace quorl
