#include "quorl-backend-llamacpp/model_check.h"

#include <array>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "quorl-backend-llamacpp/model_check_parameters.h"
#include "quorl-platform/self_helper.h"
#include "quorl-platform/utf8_lossy.h"

namespace quorl {
namespace {

constexpr std::string_view kMode = "model-check";
// ggml's abort messages are at most 2 KiB.
constexpr std::size_t kReportLimit = 4096;
constexpr int kAborted = 3;
constexpr int kBadRequest = 2;

std::atomic<bool> prepared{false};

// The helper's report channel, for the handlers of a failing load.
std::intptr_t report_channel = -1;

void discard_log(ggml_log_level, const char*, void*) {}

// Several threads may fail at once (every thread of one computation checks the same assertion):
// the first reports and ends the process, the others wait for that end.
std::atomic_flag reporting = ATOMIC_FLAG_INIT;

void wait_for_the_reporter() {
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void report_abort(const char* message) {
  if (reporting.test_and_set()) wait_for_the_reporter();
  write_helper_report(report_channel, message ? message : "abort");
  end_helper(kAborted);
}

void report_terminate() {
  if (reporting.test_and_set()) wait_for_the_reporter();
  std::string text = "uncaught exception";
  if (const auto fault = std::current_exception()) {
    try {
      std::rethrow_exception(fault);
    } catch (const std::exception& e) {
      text += std::string(": ") + e.what();
    } catch (...) {
    }
  }
  write_helper_report(report_channel, text);
  end_helper(kAborted);
}

// What a generation does first with a model: make a context as it does and compute one token.
// A file can load and still make the library abort there (a negative normalisation epsilon, a
// head count that does not fit the tensors).
void compute_once(llama_model* model, const llama_context_params& params) {
  llama_context* context = llama_init_from_model(model, params);
  if (context == nullptr) return;
  const llama_vocab* vocab = llama_model_get_vocab(model);
  llama_token token = llama_vocab_bos(vocab);
  if (token < 0 || token >= llama_vocab_n_tokens(vocab)) token = 0;
  if (llama_vocab_n_tokens(vocab) > 0) {
    llama_batch batch = llama_batch_get_one(&token, 1);
    (void)llama_decode(context, batch);
  }
  llama_free(context);
}

// The request's arguments: the file, then its parameters (model_check_parameters).
[[noreturn]] void check_here(const HelperRequest& request) {
  llama_model_params model_params = llama_model_default_params();
  llama_context_params context_params = llama_context_default_params();
  if (request.mode != kMode || request.args.size() != 2 ||
      !read_model_check_parameters(request.args[1], model_params, context_params)) {
    end_helper(kBadRequest);
  }

  report_channel = request.channel;
  ggml_set_abort_callback(report_abort);
  std::set_terminate(report_terminate);
  llama_log_set(discard_log, nullptr);
  llama_backend_init();
  if (llama_model* model = llama_model_load_from_file(request.args[0].c_str(), model_params)) {
    compute_once(model, context_params);
    llama_model_free(model);
  }
  end_helper(0);
}

// ggml's "file:line: message" with the file's folders left out.
std::string tidy_report(const std::string& report) {
  std::string text = utf8_lossy(report);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  const auto sep = text.find(": ");
  if (sep == std::string::npos || sep == 0) return text;
  const auto colon = text.rfind(':', sep - 1);
  if (colon == std::string::npos || colon + 1 == sep ||
      text.find_first_not_of("0123456789", colon + 1) != sep) {
    return text;
  }
  const auto folder = text.find_last_of("/\\", colon);
  if (folder != std::string::npos) text.erase(0, folder + 1);
  return text;
}

}  // namespace

void run_model_check_helper_if_started_as_one() {
  if (const auto request = take_helper_request()) check_here(*request);
  prepared = true;
}

bool model_checks_prepared() { return prepared; }

std::string model_check_library() { return std::string(llama_version()) + " " + ggml_commit(); }

std::expected<void, std::string> check_model_file(const std::string& path,
                                                  const llama_model_params& model,
                                                  const llama_context_params& context,
                                                  const LoadCheck& check) {
  // Loudly rather than unprotected: a test program that forgot the call fails its loads.
  if (!prepared) {
    return std::unexpected(std::string(
        "cannot check the file in a separate process: the program did not call "
        "run_model_check_helper_if_started_as_one() first in main"));
  }
  auto parameters = model_check_parameters(model, context);
  if (!parameters) return std::unexpected("cannot check the file: " + parameters.error());
  const bool remembered = check.record != nullptr && !check.content_id.empty();
  const ModelCheckKey key{check.content_id, model_check_library(), *parameters};
  if (remembered && check.record->passed(key)) return {};

  const std::array<std::string, 2> args{path, *parameters};
  const auto outcome = run_self_helper(kMode, args, kReportLimit, check.give_up);
  if (!outcome) {
    return std::unexpected("cannot check the file in a separate process: " + outcome.error());
  }
  if (outcome->given_up) return std::unexpected(std::string("the check of the file was given up"));
  if (!outcome->end.succeeded()) {
    if (!outcome->report.empty()) {
      return std::unexpected("llama.cpp aborted while reading the file: " +
                             tidy_report(outcome->report));
    }
    return std::unexpected("llama.cpp crashed while reading the file (" +
                           child_end_display(outcome->end) + ")");
  }
  if (remembered) check.record->remember_passed(key);
  return {};
}

}  // namespace quorl
