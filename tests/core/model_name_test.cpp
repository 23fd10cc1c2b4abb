/*
 * Checks how a model reference is split into host, namespace, model and tag, shown again as text,
 * and turned into a relative manifest path. Missing parts take defaults: the registry host from
 * the settings, "library" and "latest". Where systems differ, a case holds both results and
 * on_windows picks one, so the same table runs everywhere. Display and path are tested on
 * hand-made names as well as on parsed ones, because the path must stay inside the folder it is
 * joined to.
 */
#include "quorl-core/model_name.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quorl-platform/file_name_rules.h"
#include "quorl/settings.h"

namespace quorl {
namespace {

const std::string kHost = settings::registry_host;

// Where the system's file API reads some names as something else (Windows: "con" is a device),
// a part that it would misread is refused and a host's ':' is spelt out in its folder name. Every
// other system takes any name as written.
const bool on_windows = !file_name_is_literal("con");

TEST(ParseModelName, Accepts) {
  struct Case {
    std::string input;
    ModelName want;
  };
  // One slash separates namespace and model, two add the host. A colon before the last slash
  // belongs to the host, so "h1:5000/ns/m" has no tag and gets "latest". Blanks around the whole
  // text are trimmed, Unicode ones such as U+3000 included, but those inside are kept: "a b/c d"
  // keeps both. Each part may be 255 characters long.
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
      // Names that are only like devices.
      {"con1", {kHost, "library", "con1", "latest"}},
      {"console", {kHost, "library", "console", "latest"}},
      {"com0", {kHost, "library", "com0", "latest"}},
      {"lpt10", {kHost, "library", "lpt10", "latest"}},
      {"comx", {kHost, "library", "comx", "latest"}},
      {"m.x", {kHost, "library", "m.x", "latest"}},
      {".hidden", {kHost, "library", ".hidden", "latest"}},
      {"Zo\u00EB/\u0141ukasz:v1", {kHost, "Zo\u00EB", "\u0141ukasz", "v1"}},
  };
  for (const auto& c : cases) {
    const auto got = parse_model_name(c.input);
    ASSERT_TRUE(got) << c.input << ": " << store_error_display(got.error());
    EXPECT_EQ(*got, c.want) << c.input;
  }
}

TEST(ParseModelName, RefusesWithTheInputAsGiven) {
  // A part that starts with one letter and a colon has the shape of a Windows drive and is refused
  // on every system: "m:", "h:5000/ns/m", "c:/x/y". With two characters before the colon,
  // "h1:5000/ns/m" is accepted. The parts "." and "..", empty parts and backslashes fail too. The
  // input with a NUL is built with its length, since a plain literal would end at the NUL and
  // leave the valid name "m".
  const std::string inputs[] = {"",
                                "   ",
                                "m:",
                                "h:5000/ns/m",
                                "h:x/ns/a:b:c",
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
    // The error holds the input before trimming, so three blanks come back as three blanks.
    EXPECT_EQ(got.error(), StoreError::invalid_model_name(input));
    EXPECT_EQ(store_error_display(got.error()), "invalid model name: " + input);
  }
}

// Names that Win32 would rewrite (trailing dots and blanks) or read as something else (devices,
// streams, wildcards): refused there with the invalid-name error, kept as written elsewhere.
TEST(ParseModelName, FollowsTheSystemsFileNameRules) {
  // An empty optional stands for a refusal in the tables below.
  const std::optional<ModelName> refused;
  struct Case {
    std::string input;
    std::optional<ModelName> posix;
    std::optional<ModelName> windows;
  };
  const Case cases[] = {
      {"ab:", ModelName{kHost, "library", "ab:", "latest"}, refused},
      {"mm:rc:beta", ModelName{kHost, "library", "mm:rc", "beta"}, refused},
      {"...", ModelName{kHost, "library", "...", "latest"}, refused},
      {"ns./m :x.", ModelName{kHost, "ns.", "m ", "x."}, refused},
      {"con/nul/aux:lpt1", ModelName{"con", "nul", "aux", "lpt1"}, refused},
      {".. /m", ModelName{kHost, ".. ", "m", "latest"}, refused},
      {"ns/.. /m", ModelName{"ns", ".. ", "m", "latest"}, refused},
      {"ns/m.", ModelName{kHost, "ns", "m.", "latest"}, refused},
      {"ns./m", ModelName{kHost, "ns.", "m", "latest"}, refused},
      {"m :beta", ModelName{kHost, "library", "m ", "beta"}, refused},
      {"m:beta.", ModelName{kHost, "library", "m", "beta."}, refused},
      {"h/ns /m", ModelName{"h", "ns ", "m", "latest"}, refused},
      {"con", ModelName{kHost, "library", "con", "latest"}, refused},
      {"CON.txt", ModelName{kHost, "library", "CON.txt", "latest"}, refused},
      {"ns/Aux/m", ModelName{"ns", "Aux", "m", "latest"}, refused},
      {"nul .gguf", ModelName{kHost, "library", "nul .gguf", "latest"}, refused},
      {"com1", ModelName{kHost, "library", "com1", "latest"}, refused},
      {"LPT9.x.y", ModelName{kHost, "library", "LPT9.x.y", "latest"}, refused},
      {"ns/COM\u00B9", ModelName{kHost, "ns", "COM\u00B9", "latest"}, refused},
      {"prn:latest", ModelName{kHost, "library", "prn", "latest"}, refused},
      {"m:con", ModelName{kHost, "library", "m", "con"}, refused},
      {"m<1", ModelName{kHost, "library", "m<1", "latest"}, refused},
      {"m>1", ModelName{kHost, "library", "m>1", "latest"}, refused},
      {"m\"1", ModelName{kHost, "library", "m\"1", "latest"}, refused},
      {"m|1", ModelName{kHost, "library", "m|1", "latest"}, refused},
      {"m?", ModelName{kHost, "library", "m?", "latest"}, refused},
      {"m*", ModelName{kHost, "library", "m*", "latest"}, refused},
      {"h<1>/ns/m", ModelName{"h<1>", "ns", "m", "latest"}, refused},
      {"h|1/ns/m", ModelName{"h|1", "ns", "m", "latest"}, refused},
  };
  for (const Case& c : cases) {
    // Only the expected column changes with the system; a refusal has the same message as on any
    // other system.
    const auto& want = on_windows ? c.windows : c.posix;
    const auto got = parse_model_name(c.input);
    if (want) {
      ASSERT_TRUE(got) << c.input << ": " << store_error_display(got.error());
      EXPECT_EQ(*got, *want) << c.input;
    } else {
      ASSERT_FALSE(got) << c.input;
      EXPECT_EQ(store_error_display(got.error()), "invalid model name: " + c.input);
    }
  }
}

TEST(ModelNameDisplay, ShortensOnlyTheExactDefaultHost) {
  const std::string upper = [] {
    std::string h = kHost;
    // Shifts the first letter to upper case, 'h' to 'H' for example; this needs a host that starts
    // with a lower-case ASCII letter. The result is no longer the default host, as the comparison
    // minds case.
    h[0] = static_cast<char>(h[0] - 'a' + 'A');
    return h;
  }();
  EXPECT_EQ(model_name_display({kHost, "library", "m", "latest"}), "m:latest");
  EXPECT_EQ(model_name_display({kHost, "ns", "m", "latest"}), "ns/m:latest");
  EXPECT_EQ(model_name_display({"h1:5000", "ns", "m", "latest"}), "h1:5000/ns/m:latest");
  // Once a host is shown, "library" must be shown as well: "h1:5000/m:t" would be read back as
  // namespace "h1:5000" on the default host. The tag is written even when it is "latest".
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
    // The inputs try a port, a one-letter model with a tag, and dots that are only part of a
    // longer name; "..a" and "c..d" are ordinary components, and only a whole ".." would leave the
    // folder.
    const auto parsed = parse_model_name(input);
    ASSERT_TRUE(parsed) << input;
    const auto path = model_name_manifest_path(*parsed);
    // Joining an absolute path with operator/ would replace the folder instead of extending it.
    EXPECT_TRUE(path.is_relative()) << input;
    EXPECT_EQ(std::distance(path.begin(), path.end()), 4) << input;
    for (const auto& part : path) EXPECT_NE(part, "..");
  }
}

// A host with a port (which the reference rules allow) keeps it. Where ':' may not stand in a file
// name (Windows), its folder name writes ':' as "%3A" and '%' as "%25", so two hosts never share
// a folder.
TEST(ModelNameManifestPath, HoldsTheHostWithItsPort) {
  const auto name = parse_model_name("h1:5000/ns/m:beta");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->host, "h1:5000");
  // Only the folder name is ever respelt; the parsed host and the displayed text keep the plain
  // colon.
  EXPECT_EQ(model_name_display(*name), "h1:5000/ns/m:beta");

  struct Case {
    std::string input;
    std::string posix_host_folder;
    std::string windows_host_folder;
  };
  // The second host is the first one's Windows folder name used as a host. If ':' alone were
  // respelt, both would land in "h1%3A5000"; with '%' respelt too, the second becomes
  // "h1%253A5000".
  const Case cases[] = {
      {"h1:5000/ns/m:beta", "h1:5000", "h1%3A5000"},
      {"h1%3A5000/ns/m:beta", "h1%3A5000", "h1%253A5000"},
  };
  for (const Case& c : cases) {
    const auto parsed = parse_model_name(c.input);
    ASSERT_TRUE(parsed) << c.input;
    const std::string& host_folder = on_windows ? c.windows_host_folder : c.posix_host_folder;
    EXPECT_EQ(model_name_manifest_path(*parsed),
              std::filesystem::path(host_folder) / "ns" / "m" / "beta")
        << c.input;
  }
}

}  // namespace
}  // namespace quorl
