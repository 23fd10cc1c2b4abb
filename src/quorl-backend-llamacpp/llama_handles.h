// Owning handles of llama.cpp contexts and samplers.
#pragma once

#include <llama.h>

#include <memory>

namespace quorl {

struct LlamaContextFree {
  void operator()(llama_context* context) const { llama_free(context); }
};
using LlamaContextPtr = std::unique_ptr<llama_context, LlamaContextFree>;

struct LlamaSamplerFree {
  void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
using LlamaSamplerPtr = std::unique_ptr<llama_sampler, LlamaSamplerFree>;

}  // namespace quorl
