// Model references on POSIX, where every character but '/' and NUL may stand in a file name: the
// Part's rules alone decide, and the manifest path holds the parts as written.
#include "quorl-core/model_name.h"

#include <gtest/gtest.h>

#include <string>

#include "quorl/settings.h"

namespace quorl {
namespace {

const std::string kHost = settings::registry_host;

TEST(ParseModelName, ColonsAndTrailingDotsStayInTheParts) {
  const std::pair<std::string, ModelName> cases[] = {
      {"ab:", {kHost, "library", "ab:", "latest"}},
      {"mm:rc:beta", {kHost, "library", "mm:rc", "beta"}},
      {"...", {kHost, "library", "...", "latest"}},
      {"ns./m :x.", {kHost, "ns.", "m ", "x."}},
      {"con/nul/aux:lpt1", {"con", "nul", "aux", "lpt1"}},
  };
  for (const auto& [input, want] : cases) {
    const auto got = parse_model_name(input);
    ASSERT_TRUE(got) << input << ": " << store_error_display(got.error());
    EXPECT_EQ(*got, want) << input;
  }
}

TEST(ModelNameManifestPath, HoldsTheHostWithItsPort) {
  const auto name = parse_model_name("h1:5000/ns/m:beta");
  ASSERT_TRUE(name);
  EXPECT_EQ(model_name_manifest_path(*name),
            std::filesystem::path("h1:5000") / "ns" / "m" / "beta");
}

}  // namespace
}  // namespace quorl
