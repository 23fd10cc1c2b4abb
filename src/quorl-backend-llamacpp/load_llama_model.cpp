#include <algorithm>
#include <climits>

#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-backend-llamacpp/model_check.h"
#include "quorl-backend-llamacpp/model_path_text.h"
#include "quorl-platform/path_text.h"

namespace quorl {
namespace {

constexpr std::uint32_t kMinContext = 256;
constexpr std::uint32_t kDefaultContext = 2048;

}  // namespace

llama_model_params model_params_for(const LoadOptions& options) {
  llama_model_params params = llama_model_default_params();
  if (options.num_gpu && *options.num_gpu > 0) params.n_gpu_layers = *options.num_gpu;
  return params;
}

std::uint32_t context_length_for(const LoadOptions& options) {
  return options.num_ctx ? std::max(*options.num_ctx, kMinContext) : kDefaultContext;
}

llama_context_params context_params_for(std::uint32_t n_ctx,
                                        std::optional<std::uint32_t> n_threads) {
  llama_context_params params = llama_context_default_params();
  params.n_ctx = n_ctx;
  if (n_threads) {
    const auto threads = static_cast<std::int32_t>(std::min<std::uint32_t>(*n_threads, INT32_MAX));
    params.n_threads = threads;
    params.n_threads_batch = threads;
  }
  return params;
}

llama_context_params LlamaCppModel::context_params() const {
  return context_params_for(n_ctx_, n_threads_);
}

std::expected<std::unique_ptr<LoadedModel>, BackendError> load_llama_model(
    const LlamaCppBackend& backend, const ResolvedModel& model, const LoadOptions& options,
    const LoadCheck& check) {
  const llama_model_params params = model_params_for(options);
  const std::uint32_t n_ctx = context_length_for(options);
  const auto failed = [&model](const std::string& why) {
    return std::unexpected(
        BackendError::load("loading " + path_utf8_lossy(model.model_path) + ": " + why));
  };
  const auto path = model_path_text(model.model_path);
  if (!path) return failed(path.error());
  // A damaged file may make the library abort, while loading or in the first computation: it is
  // tried in a helper first (unless it passed before), so that only the helper dies. The helper
  // maps the file as the load here does, with the same parameters.
  if (auto checked =
          check_model_file(*path, params, context_params_for(n_ctx, options.num_thread), check);
      !checked) {
    return failed(checked.error());
  }
  LlamaModelPtr handle(llama_model_load_from_file(path->c_str(), params));
  if (!handle) return failed("null result from llama cpp");
  return std::make_unique<LlamaCppModel>(options.num_thread, backend, std::move(handle), n_ctx);
}

}  // namespace quorl
