// The parameters of a model load and of the context its generations make, as one line of text
// that travels to a check helper and back into the same two structures, and that keys the record
// of passed checks.
#pragma once

#include <llama.h>

#include <expected>
#include <string>
#include <string_view>

namespace quorl {

// "model.n_gpu_layers=-1 ... context.n_ctx=2048 ...": every value field of both structures, in
// declaration order, separated by blanks; numbers in their shortest exact form, enumerations by
// their value, booleans as 0 or 1. Fails when a field that cannot reach another process (a
// pointer: devices, overrides, callbacks, samplers) is set.
std::expected<std::string, std::string> model_check_parameters(
    const llama_model_params& model, const llama_context_params& context);

// Reads such a text into `model` and `context`, which keep their pointer fields. False when a
// field is unknown, missing or given twice, or a value does not read; the structures may then be
// partly changed.
bool read_model_check_parameters(std::string_view text, llama_model_params& model,
                                 llama_context_params& context);

}  // namespace quorl
