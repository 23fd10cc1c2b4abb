// Weight files tried in a helper process before this process loads them: on some damaged files
// llama.cpp ends the whole process (a failed GGML_ASSERT calls abort()), and in the helper that
// ends only the helper.
#pragma once

#include <llama.h>

#include <cstdint>
#include <expected>
#include <string>

namespace quorl {

// Called first in main() of every program that loads models. In a helper started by
// check_model_file it loads the file, reports and ends the process; in any other process it
// returns at once and makes check_model_file available.
void answer_model_check();

// True once answer_model_check has returned in this process: its helpers will answer too. A
// program that never calls it loads its models unchecked rather than start copies of itself that
// would run as the program.
bool model_checks_available();

// Loads the weight file `path` (UTF-8) with `params` in a helper copy of this program and, when it
// loads, computes one token with a context of `context_length` tokens, as a generation starts.
// Nothing when the library returned there, with or without a model; otherwise why the helper
// died, such as
// "llama.cpp aborted while reading the file: llama-vocab.cpp:2501: GGML_ASSERT(...) failed".
std::expected<void, std::string> check_model_file(const std::string& path,
                                                  const llama_model_params& params,
                                                  std::uint32_t context_length);

}  // namespace quorl
