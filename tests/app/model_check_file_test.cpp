/*
 * Checks a small JSON record of model checks that passed, kept in a scratch folder. A test
 * remembers a key and asks for it again, or writes the file by hand first to see how its content
 * is read. A pass counts only when content, library and parameters all match, and content that
 * cannot be used reads as no passes at all. The last test fills the record past its bound to show
 * which entry is dropped.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "quorl-app/model_check_file.h"
#include "support/file_access.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

// A file that cannot be opened gives the empty string, so a missing record shows up as a failed
// text comparison.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Opening truncates what was there, and the temporary stream closes at the end of the statement,
// so the bytes are in the file before the next check reads it.
void write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Library and parameters are fixed here, so two keys from this helper differ in content alone.
ModelCheckKey key(std::string content) {
  return {std::move(content), "0.4.0-dev 80fb11a", "model.n_gpu_layers=-1 context.n_ctx=2048"};
}

class ModelCheckFileTest : public ::testing::Test {
 protected:
  // Must stay declared before record, whose initializer calls folder.path(); members are built in
  // declaration order.
  ScratchDir folder;
  ModelCheckFile record{folder.path()};
};

TEST_F(ModelCheckFileTest, APassedCheckIsFoundOnlyUnderItsWholeKey) {
  EXPECT_EQ(record.path(), folder.path() / "model-checks.json");
  EXPECT_FALSE(record.passed(key("sha256:aa")));  // no file yet
  record.remember_passed(key("sha256:aa"));
  EXPECT_TRUE(record.passed(key("sha256:aa")));
  // A second object on the same folder finds the pass, so it comes from the file and not from the
  // first object's memory.
  EXPECT_TRUE(ModelCheckFile(folder.path()).passed(key("sha256:aa")));

  // Each of the three other keys differs from the remembered one in a single part, so a comparison
  // that skipped that part would fail here.
  ModelCheckKey other_library = key("sha256:aa");
  other_library.library = "0.4.1 1234567";
  ModelCheckKey other_parameters = key("sha256:aa");
  other_parameters.parameters += " context.n_threads=8";
  for (const auto& other : {key("sha256:bb"), other_library, other_parameters}) {
    EXPECT_FALSE(record.passed(other)) << other.content << " " << other.library;
  }

  // The file is the owner's alone, and no temporary file is left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                          std::filesystem::directory_iterator()),
            1);
  if constexpr (file_modes_decide_access) {
    using std::filesystem::perms;
    EXPECT_EQ(std::filesystem::status(record.path()).permissions() & perms::all,
              perms::owner_read | perms::owner_write);
  }
}

TEST_F(ModelCheckFileTest, HasItsDocumentedLayout) {
  record.remember_passed({"sha256:aa", "lib \"1\"", "p=1"});
  EXPECT_EQ(read_file(record.path()),
            "{\n"
            "  \"checks\": [\n"
            "    {\n"
            "      \"content\": \"sha256:aa\",\n"
            "      \"library\": \"lib \\\"1\\\"\",\n"
            "      \"parameters\": \"p=1\",\n"
            "      \"outcome\": \"passed\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

// A damaged or foreign file holds nothing, never fails, and the next remembered check replaces it.
TEST_F(ModelCheckFileTest, ADamagedOrForeignFileHoldsNothing) {
  // Matches key("sha256:aa") in every part, so a refusal below is due to the damage around the
  // entry and not to a mismatch.
  const std::string good_entry =
      R"({"content":"sha256:aa","library":"0.4.0-dev 80fb11a",)"
      R"("parameters":"model.n_gpu_layers=-1 context.n_ctx=2048","outcome":"passed"})";
  // The last text is well-formed JSON holding the good entry twice; only the padding that takes it
  // past kModelCheckFileLimit can make it be refused.
  const std::vector<std::string> files{
      "",
      "not json",
      R"({"checks":[)" + good_entry,                                      // cut short
      "[" + good_entry + "]",                                             // another shape
      R"({"checks":[{"content":"sha256:aa"}]})",                          // fields missing
      R"({"checks":[)" + good_entry + R"(],"checks":[]})",                // a key twice
      R"({"checks":[)" + good_entry + "]} trailing",
      std::string(R"({"checks":[)") + good_entry + "," +
          std::string(kModelCheckFileLimit, ' ') + good_entry + "]}",      // too large
  };
  for (const auto& bytes : files) {
    SCOPED_TRACE(bytes.substr(0, 80));
    write_file(record.path(), bytes);
    EXPECT_FALSE(record.passed(key("sha256:aa")));
    // Remembers a different key on purpose: if the old bytes were merged instead of replaced,
    // sha256:aa would turn up in the last check.
    record.remember_passed(key("sha256:bb"));
    EXPECT_TRUE(record.passed(key("sha256:bb")));
    EXPECT_FALSE(record.passed(key("sha256:aa")));
  }

  // An outcome other than a pass counts for nothing.
  write_file(record.path(), R"({"checks":[)" + std::string(good_entry).replace(
                                                   good_entry.find("\"passed\""), 8, "\"failed\"") +
                                "]}");
  // The 8 characters replaced are the word passed with both its quotes, so the entry still matches
  // the key in everything but its outcome.
  EXPECT_FALSE(record.passed(key("sha256:aa")));
  // Unknown keys are read over.
  write_file(record.path(), R"({"version":2,"checks":[)" + good_entry + "]}");
  EXPECT_TRUE(record.passed(key("sha256:aa")));
}

TEST_F(ModelCheckFileTest, KeepsTheNewestChecksUpToItsBound) {
  // The <= stores one check more than the bound, numbered 0 to kModelChecksKept, so exactly the
  // oldest, 0, has to go.
  for (std::size_t i = 0; i <= kModelChecksKept; ++i) {
    record.remember_passed(key("sha256:" + std::to_string(i)));
  }
  EXPECT_FALSE(record.passed(key("sha256:0")));
  EXPECT_TRUE(record.passed(key("sha256:1")));
  EXPECT_TRUE(record.passed(key("sha256:" + std::to_string(kModelChecksKept))));

  // Remembering a key again moves it to the newest end instead of keeping it twice.
  record.remember_passed(key("sha256:1"));
  // The order was 1, 2, 3 and so on; remembering 1 again made it 2, 3, ..., 1. The new key
  // therefore pushes out 2, while 1 and 3 stay.
  record.remember_passed(key("sha256:new"));
  EXPECT_TRUE(record.passed(key("sha256:1")));
  EXPECT_FALSE(record.passed(key("sha256:2")));
  EXPECT_TRUE(record.passed(key("sha256:3")));
}

}  // namespace
}  // namespace quorl
