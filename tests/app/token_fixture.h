// The token sources' test fixture: an executable folder, a data folder and a key folder of their
// own in a scratch folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace token_files {

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class TokenFiles : public ::testing::Test {
 protected:
  ScratchDir root;
  ScopedEnv config{"XDG_CONFIG_HOME", (root.path() / "config").string()};
  std::filesystem::path exe_dir = root.path() / "bin";
  std::filesystem::path data = root.path() / "data" / "quorl";
  std::filesystem::path token_file = data / "token";
};

}  // namespace token_files
using namespace token_files;
}  // namespace quorl
