// The llama.cpp implementation of a loaded model, and the loading of one.
#pragma once

#include <llama.h>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>

#include "quorl-backend-llamacpp/llama_cpp_backend.h"
#include "quorl-backend-llamacpp/load_check.h"
#include "quorl-backend-llamacpp/load_options.h"
#include "quorl-backend-llamacpp/loaded_model.h"
#include "quorl-core/resolved_model.h"

namespace quorl {

struct LlamaModelFree {
  void operator()(llama_model* model) const { llama_model_free(model); }
};
using LlamaModelPtr = std::unique_ptr<llama_model, LlamaModelFree>;

class LlamaCppModel final : public LoadedModel {
 public:
  LlamaCppModel(std::optional<std::uint32_t> n_threads, LlamaCppBackend backend,
                LlamaModelPtr model, std::uint32_t n_ctx)
      : n_threads_(n_threads),
        backend_(std::move(backend)),
        model_(std::move(model)),
        n_ctx_(n_ctx) {}

  std::expected<GenerationStats, BackendError> generate(const GenerateRequest& request,
                                                        const TokenCallback& on_token) override;
  std::expected<std::vector<std::vector<float>>, BackendError> embed(
      const EmbedRequest& request) override;

  std::optional<std::uint32_t> n_threads() const { return n_threads_; }
  std::uint32_t n_ctx() const { return n_ctx_; }

 private:
  llama_context_params context_params() const;

  // Members are destroyed in reverse order: the model is freed before the backend share goes.
  std::optional<std::uint32_t> n_threads_;
  LlamaCppBackend backend_;
  LlamaModelPtr model_;
  std::uint32_t n_ctx_;
};

// The library's default model parameters with the GPU layers of `options` applied.
llama_model_params model_params_for(const LoadOptions& options);

// The context length of every context of a model loaded with `options`.
std::uint32_t context_length_for(const LoadOptions& options);

// The parameters of a generation's context: the library's defaults with the context length and,
// when given, both thread counts.
llama_context_params context_params_for(std::uint32_t n_ctx,
                                        std::optional<std::uint32_t> n_threads);

// Loads the weight file `model.model_path`; the model holds a share of `backend`. The file is
// checked first, with the model and context parameters of this load, as check_model_file says;
// `check` tells how the check may be skipped or given up.
std::expected<std::unique_ptr<LoadedModel>, BackendError> load_llama_model(
    const LlamaCppBackend& backend, const ResolvedModel& model, const LoadOptions& options,
    const LoadCheck& check = {});

}  // namespace quorl
