// The check of a model path that is not text: refused before llama.cpp sees it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "quorl-backend-llamacpp/llama_cpp_model.h"

namespace quorl::test {

// Loading `path` fails with the conversion error, the path shown as `shown`.
inline void expect_refused_before_loading(const std::filesystem::path& path, const std::string& shown) {
  auto backend = init_llama_backend();
  ASSERT_TRUE(backend.has_value());
  ResolvedModel model;
  model.model_path = path;
  const auto invalid = load_llama_model(*backend, model, {});
  ASSERT_FALSE(invalid.has_value());
  EXPECT_EQ(
      backend_error_display(invalid.error()),
      "failed to load model: loading " + shown + ": failed to convert path " + shown + " to str");
}

}  // namespace quorl::test
