// Model paths that are not text on POSIX: bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "fixture_models.h"
#include "path_refusal.h"
#include "quorl-backend-llamacpp/llama_cpp_model.h"

namespace quorl {
namespace {

using test::expect_refused_before_loading;

// Each invalid part shows as U+FFFD, a character cut off at the end of the path too.
TEST(LoadLlamaModel, PathsThatAreNotUtf8FailBeforeLoading) {
  const std::vector<std::pair<std::string, std::string>> invalid_paths{
      {"/models/bad\xFFname.gguf", "/models/bad\xEF\xBF\xBDname.gguf"},
      {"/models/cut\xC3", "/models/cut\xEF\xBF\xBD"},
      {"/models/cut\xE2\x82", "/models/cut\xEF\xBF\xBD"},
  };
  for (const auto& [path, shown] : invalid_paths) {
    SCOPED_TRACE(shown);
    expect_refused_before_loading(path, shown);
  }
}

}  // namespace
}  // namespace quorl
