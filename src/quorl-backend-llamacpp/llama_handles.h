// Owning handles of llama.cpp contexts and samplers.
#pragma once

#include <ggml-cpu.h>
#include <llama.h>

#include <memory>

namespace quorl {

// A context and the thread pool its computations run on, freed in that order.
struct LlamaContextFree {
  ggml_threadpool* threads = nullptr;
  void operator()(llama_context* context) const {
    llama_free(context);
    if (threads != nullptr) ggml_threadpool_free(threads);
  }
};
using LlamaContextPtr = std::unique_ptr<llama_context, LlamaContextFree>;

// A new context of `model` with a thread pool of its own for all its computations: without one,
// ggml starts and ends its worker threads for every computation, which costs little where
// threads are cheap to start but milliseconds per token where they are not (Windows under Wine).
// Null when llama.cpp cannot make the context.
LlamaContextPtr new_llama_context(llama_model* model, const llama_context_params& params);

struct LlamaSamplerFree {
  void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
using LlamaSamplerPtr = std::unique_ptr<llama_sampler, LlamaSamplerFree>;

}  // namespace quorl
