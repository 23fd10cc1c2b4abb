// A loaded test model with the backend share it needs, and a callback that records pieces.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "quorl-backend-llamacpp/llama_cpp_model.h"

namespace quorl::test {

struct Engine {
  std::optional<LlamaCppBackend> backend;
  std::unique_ptr<LoadedModel> model;
};

// The test models are tiny: one evaluation thread is fastest and keeps side-by-side tests from
// contending for cores.
inline Engine load_engine(const std::filesystem::path& path, LoadOptions options = {}) {
  if (!options.num_thread) options.num_thread = 1;
  Engine engine;
  auto backend = init_llama_backend();
  if (!backend) {
    ADD_FAILURE() << backend_error_display(backend.error());
    return engine;
  }
  engine.backend = *backend;
  ResolvedModel resolved;
  resolved.model_path = path;
  auto model = load_llama_model(*engine.backend, resolved, options);
  if (!model) {
    ADD_FAILURE() << backend_error_display(model.error());
    return engine;
  }
  engine.model = std::move(*model);
  return engine;
}

// Collects every piece; stops after `stop_after` pieces when that is set.
struct Pieces {
  std::vector<std::string> pieces;
  std::size_t stop_after = 0;

  TokenCallback callback() {
    return [this](std::string piece) {
      pieces.push_back(std::move(piece));
      return stop_after != 0 && pieces.size() >= stop_after;
    };
  }
  std::string joined() const {
    std::string all;
    for (const auto& p : pieces) all += p;
    return all;
  }
};

}  // namespace quorl::test
