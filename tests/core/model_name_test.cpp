#include "quorl-core/model_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quorl/settings.h"

namespace quorl {
namespace {

const std::string kHost = settings::registry_host;

TEST(ParseModelName, Accepts) {
  struct Case {
    std::string input;
    ModelName want;
  };
  const Case cases[] = {
      {"m", {kHost, "library", "m", "latest"}},
      {"ns/m:beta", {kHost, "ns", "m", "beta"}},
      {"h1:5000/ns/m", {"h1:5000", "ns", "m", "latest"}},
      {"h1:5000/ns/m:beta", {"h1:5000", "ns", "m", "beta"}},
      {"  ns/m:beta\t", {kHost, "ns", "m", "beta"}},
      {"\u3000m\u00A0", {kHost, "library", "m", "latest"}},
      {"M:Beta", {kHost, "library", "M", "Beta"}},
      {"a b/c d", {kHost, "a b", "c d", "latest"}},
      // The longest parts; characters beyond the controls are kept.
      {std::string(255, 'h') + "/" + std::string(255, 'n') + "/" + std::string(255, 'm') + ":" +
           std::string(255, 't'),
       {std::string(255, 'h'), std::string(255, 'n'), std::string(255, 'm'), std::string(255, 't')}},
      {"m\u00A0x:\u00A1", {kHost, "library", "m\u00A0x", "\u00A1"}},
  };
  for (const auto& c : cases) {
    const auto got = parse_model_name(c.input);
    ASSERT_TRUE(got) << c.input << ": " << store_error_display(got.error());
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

TEST(ParseModelName, RefusesWithTheInputAsGiven) {
  const std::string inputs[] = {"",
                                "   ",
                                "m:",
                                "h:5000/ns/m",
                                "c:/x/y",
                                "m:..",
                                "m:.",
                                "../m",
                                "ns/..",
                                "./m",
                                "ns/a\\b",
                                "m:be\\ta",
                                ":beta",
                                "/m",
                                "m/",
                                "a//b",
                                "a/b/c/d",
                                "/ns/m",
                                "h/ns/m:",
                                std::string("m\0x", 3),
                                "\\\\srv/ns/m",
                                // Controls (C0, DEL, C1) in any part, on every system.
                                "\x1b[31mred:\r\nX",
                                "ns/m\x01",
                                "m\x1F:beta",
                                "h\x7F/ns/m",
                                "ns\u0085x/m",
                                "m:b\u009Fx",
                                // A part longer than a file name can be.
                                std::string(256, 'm'),
                                "ns/m:" + std::string(256, 't'),
                                std::string(256, 'h') + "/ns/m"};
  for (const auto& input : inputs) {
    const auto got = parse_model_name(input);
    ASSERT_FALSE(got) << input;
    EXPECT_EQ(got.error(), StoreError::invalid_model_name(input));
    EXPECT_EQ(store_error_display(got.error()), "invalid model name: " + input);
  }
}

TEST(ModelNameDisplay, ShortensOnlyTheExactDefaultHost) {
  const std::string upper = [] {
    std::string h = kHost;
    h[0] = static_cast<char>(h[0] - 'a' + 'A');
    return h;
  }();
  EXPECT_EQ(model_name_display({kHost, "library", "m", "latest"}), "m:latest");
  EXPECT_EQ(model_name_display({kHost, "ns", "m", "latest"}), "ns/m:latest");
  EXPECT_EQ(model_name_display({"h1:5000", "ns", "m", "latest"}), "h1:5000/ns/m:latest");
  EXPECT_EQ(model_name_display({"h1:5000", "library", "m", "t"}), "h1:5000/library/m:t");
  EXPECT_EQ(model_name_display({upper, "library", "m", "t"}), upper + "/library/m:t");
}

TEST(ModelNameManifestPath, IsFourComponents) {
  const auto name = parse_model_name("m:beta");
  ASSERT_TRUE(name);
  EXPECT_EQ(model_name_manifest_path(*name),
            std::filesystem::path(kHost) / "library" / "m" / "beta");
  // Every accepted name stays inside the folder it is joined to.
  for (const char* input : {"h1:5000/ns/m:x", "a:b", "..a/.b/c..d:..d"}) {
    const auto parsed = parse_model_name(input);
    ASSERT_TRUE(parsed) << input;
    const auto path = model_name_manifest_path(*parsed);
    EXPECT_TRUE(path.is_relative()) << input;
    EXPECT_EQ(std::distance(path.begin(), path.end()), 4) << input;
    for (const auto& part : path) EXPECT_NE(part, "..");
  }
}

}  // namespace
}  // namespace quorl
