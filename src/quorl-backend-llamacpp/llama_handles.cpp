/*
 * Makes a context and gives it one CPU thread pool, sized for the larger of its two thread counts:
 * 4 and 8 give 8.
 */
#include "quorl-backend-llamacpp/llama_handles.h"

#include <algorithm>

namespace quorl {

LlamaContextPtr new_llama_context(llama_model* model, const llama_context_params& params) {
  LlamaContextPtr context(llama_init_from_model(model, params));
  if (!context) return context;
  ggml_threadpool_params pool = ggml_threadpool_params_default(
      std::max<int>(1, std::max(params.n_threads, params.n_threads_batch)));
  // Without a pool the context is still returned, and its deleter skips the null `threads`.
  if (ggml_threadpool* threads = ggml_threadpool_new(&pool)) {
    llama_attach_threadpool(context.get(), threads, nullptr);
    context.get_deleter().threads = threads;
  }
  return context;
}

}  // namespace quorl
