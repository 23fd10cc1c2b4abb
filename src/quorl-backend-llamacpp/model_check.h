// Weight files tried in a helper process before this process loads them: on some damaged files
// llama.cpp ends the whole process (a failed GGML_ASSERT calls abort()), and in the helper that
// ends only the helper. A file whose check passed is remembered by its content, so that it is
// checked once and not at every load.
#pragma once

#include <llama.h>

#include <expected>
#include <string>

#include "quorl-backend-llamacpp/load_check.h"

namespace quorl {

// Call it first in main() of every program that loads models: everything main does before it,
// every helper copy of the program does too. In a copy of the program started to check a weight
// file it checks the file, reports and ends the process, and never returns. In any other process
// it returns at once and from then on lets the process check files; a process that never called
// it loads no model (its copies would run as the whole program).
void run_model_check_helper_if_started_as_one();

// True once run_model_check_helper_if_started_as_one has returned in this process.
bool model_checks_prepared();

// The library's own identity, llama_version() and ggml_commit(): "0.4.0-dev 80fb11a".
std::string model_check_library();

// Makes sure that loading the weight file `path` (UTF-8) with `model` and then making a context
// with `context` and computing one token, as a generation starts, cannot end this process: nothing
// when a check with the same key passed before (see LoadCheck), otherwise the check runs in a
// helper copy of this program and, when it passes, is remembered. Nothing when the library
// returned there, with or without a model; otherwise why not, such as
// "llama.cpp aborted while reading the file: llama-vocab.cpp:2501: GGML_ASSERT(...) failed".
std::expected<void, std::string> check_model_file(const std::string& path,
                                                  const llama_model_params& model,
                                                  const llama_context_params& context,
                                                  const LoadCheck& check = {});

}  // namespace quorl
