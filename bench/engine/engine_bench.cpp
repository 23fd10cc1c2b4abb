// Measures the prompt-eval and decode rates of generate on a random-weight model of realistic size
// and compares them with llama-bench on the same file, with the same prompt and generation lengths
// and thread count.
//
//   quorl-bench-engine [--threads N] [--prompt P] [--gen N] [--reps R] [--rounds K]
//                      [--load-reps L] [--cache DIR] [--type q8_0|f16]
//
// First it times the model load (L times each, alternating, page cache warm): the library's own
// load with the parameters that load_llama_model uses; load_llama_model's first load of the file,
// which checks it in a helper copy of this program and remembers the check in a model-checks.json
// as the chat program does; and a later load of the same file, which finds the check there. It
// prints them on the line "model load ...", with a load that checks the file without a record
// (as every load did before checks were remembered) beside them. --rounds 0 stops after that.
//
// The model is generated once into the cache folder (default ~/.cache/quorl-bench). Our rates:
// prompt eval = P / (time of a generate with a P-token prompt and a budget of 1, less one decode
// step), so it includes the call's own context set-up; decode = N / (difference between budgets of
// N + 1 and 1 on a one-token prompt). Greedy sampling, as llama-bench does not sample; the decode
// rate under the chat program's sampling (top-p 0.9, temperature 0.7) is shown for information.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-backend-llamacpp/model_check.h"
#include "quorl-backend-llamacpp/model_check_parameters.h"
#include "quorl-app/model_check_file.h"
#include "quorl-core/sha256.h"
#include "quorl-platform/input_file.h"
#include "support/run_program.h"
#include "test_model.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Settings {
  std::uint32_t threads = 4;
  std::uint32_t prompt = 512;
  std::uint32_t gen = 128;
  std::uint32_t reps = 5;
  std::uint32_t rounds = 3;
  std::uint32_t load_reps = 9;
  std::filesystem::path cache;
  quorl::testmodels::WeightType type = quorl::testmodels::WeightType::Q8_0;
};

// A shape like the small chat models: 24 layers, 896 wide, grouped-query attention.
quorl::testmodels::RandomModelSpec bench_model(const Settings& settings) {
  quorl::testmodels::RandomModelSpec spec;
  spec.n_embd = 896;
  spec.n_layer = 24;
  spec.n_head = 14;
  spec.n_head_kv = 2;
  spec.n_ff = 4864;
  spec.type = settings.type;
  spec.seed = 42;
  spec.common.n_ctx_train = 32768;
  return spec;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const auto n = values.size();
  return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::optional<double> json_number(const std::string& line, const std::string& key) {
  const auto at = line.find("\"" + key + "\":");
  if (at == std::string::npos) return std::nullopt;
  return std::strtod(line.c_str() + at + key.size() + 3, nullptr);
}

struct Rates {
  double prompt = 0;
  double decode = 0;
};

// llama-bench's average rates for pp<prompt> and tg<gen>.
std::optional<Rates> llama_bench(const std::filesystem::path& model, const Settings& s) {
  quorl::ProgramRun run;
  run.program = QUORL_LLAMA_BENCH;
  run.args = {"-m", model.string(), "-p", std::to_string(s.prompt), "-n", std::to_string(s.gen),
              "-t", std::to_string(s.threads), "-r", std::to_string(s.reps), "-o", "jsonl"};
  run.stdout_file = model.parent_path() / "llama-bench.jsonl";
  run.stderr_file = model.parent_path() / "llama-bench.log";
  run.limit = std::chrono::seconds(3600);
  const std::optional<int> status = quorl::run_program(run);
  Rates rates;
  std::ifstream out(*run.stdout_file, std::ios::binary);
  std::string line;
  while (std::getline(out, line)) {
    const auto n_prompt = json_number(line, "n_prompt");
    const auto n_gen = json_number(line, "n_gen");
    const auto avg = json_number(line, "avg_ts");
    if (n_prompt && n_gen && avg) {
      if (*n_gen == 0) rates.prompt = *avg;
      if (*n_prompt == 0) rates.decode = *avg;
    }
  }
  if (status != 0 || rates.prompt == 0 || rates.decode == 0) return std::nullopt;
  return rates;
}

std::string ping_prompt(std::uint32_t tokens) {
  std::string text;
  for (std::uint32_t i = 0; i < tokens; ++i) text += " ping";  // one token each
  return text;
}

// Seconds of one generate call.
double timed_generate(quorl::LoadedModel& model, const std::string& prompt, std::int32_t budget,
                      std::optional<float> temperature, std::optional<float> top_p,
                      std::uint32_t expected_prompt_tokens) {
  quorl::GenerateRequest request;
  request.prompt = prompt;
  request.options.num_predict = budget;
  request.options.temperature = temperature;
  request.options.top_p = top_p;
  const auto start = Clock::now();
  const auto stats = model.generate(request, [](std::string) { return false; });
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (!stats) {
    std::fprintf(stderr, "generate failed: %s\n",
                 quorl::backend_error_display(stats.error()).c_str());
    std::exit(1);
  }
  if (stats->prompt_tokens != expected_prompt_tokens ||
      stats->generated_tokens != static_cast<std::uint32_t>(budget)) {
    std::fprintf(stderr, "unexpected statistics: %u prompt, %u generated\n", stats->prompt_tokens,
                 stats->generated_tokens);
    std::exit(1);
  }
  return seconds;
}

struct OurRates {
  Rates greedy;
  double chat_decode = 0;
};

OurRates ours(quorl::LoadedModel& model, const Settings& s) {
  const auto long_prompt = ping_prompt(s.prompt);
  const auto short_prompt = ping_prompt(1);
  const auto budget = static_cast<std::int32_t>(s.gen);
  // Warm-up, as llama-bench does.
  timed_generate(model, long_prompt, 1, 0.0f, std::nullopt, s.prompt);
  timed_generate(model, short_prompt, budget + 1, 0.0f, std::nullopt, 1);

  std::vector<double> prompt_runs, short_runs, long_runs, chat_runs;
  for (std::uint32_t r = 0; r < s.reps; ++r) {
    prompt_runs.push_back(timed_generate(model, long_prompt, 1, 0.0f, std::nullopt, s.prompt));
    short_runs.push_back(timed_generate(model, short_prompt, 1, 0.0f, std::nullopt, 1));
    long_runs.push_back(timed_generate(model, short_prompt, budget + 1, 0.0f, std::nullopt, 1));
    chat_runs.push_back(timed_generate(model, short_prompt, budget + 1, 0.7f, 0.9f, 1));
  }
  const double short_run = median(short_runs);
  const double step = (median(long_runs) - short_run) / s.gen;
  OurRates rates;
  rates.greedy.decode = 1.0 / step;
  rates.greedy.prompt = s.prompt / (median(prompt_runs) - step);
  rates.chat_decode = s.gen / (median(chat_runs) - short_run);
  return rates;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// "sha256:<hex>" of the file, as a model store names it.
std::string content_id(const std::filesystem::path& path) {
  auto file = quorl::InputFile::open(path);
  auto hash = quorl::Sha256::start();
  if (!file || !hash) {
    std::fputs("cannot hash the model\n", stderr);
    std::exit(1);
  }
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const auto n = file->read(buffer.data(), buffer.size());
    if (!n || *n == 0) break;
    (void)hash->update(buffer.data(), *n);
  }
  return "sha256:" + hash->finish_hex().value_or("");
}

// Seconds of one load_llama_model of the file (not counting its release afterwards).
double timed_load(const quorl::LlamaCppBackend& backend, const quorl::ResolvedModel& resolved,
                  const quorl::LoadCheck& check) {
  const auto start = Clock::now();
  auto model = quorl::load_llama_model(backend, resolved, {}, check);
  const double seconds = seconds_since(start);
  if (!model) {
    std::fprintf(stderr, "load_llama_model failed: %s\n",
                 quorl::backend_error_display(model.error()).c_str());
    std::exit(1);
  }
  return seconds;
}

// Median milliseconds of the library's own load, of a first checked load and of a later one.
void time_loads(const quorl::LlamaCppBackend& backend, const std::filesystem::path& path,
                const Settings& s) {
  quorl::ResolvedModel resolved;
  resolved.model_path = path;
  const llama_model_params params = quorl::model_params_for({});
  const std::filesystem::path record_folder = s.cache / "model-check-record";
  std::filesystem::create_directories(record_folder);
  quorl::ModelCheckFile record(record_folder);
  const quorl::LoadCheck check{content_id(path), &record, {}};
  const std::string parameters =
      quorl::model_check_parameters(
          params, quorl::context_params_for(quorl::context_length_for({}), std::nullopt))
          .value_or("");
  const quorl::ModelCheckKey key{check.content_id, quorl::model_check_library(), parameters};
  const auto library_load = [&] {
    const auto start = Clock::now();
    llama_model* raw = llama_model_load_from_file(path.string().c_str(), params);
    const double seconds = seconds_since(start);
    if (!raw) {
      std::fputs("the library cannot load the model\n", stderr);
      std::exit(1);
    }
    llama_model_free(raw);
    return seconds;
  };
  // The library's own load and the later load take turns at going first, so that neither gains
  // from what the other leaves behind (the page cache, the allocator's free memory).
  std::vector<double> library, first, unrecorded, later, ratios;
  for (std::uint32_t r = 0; r <= s.load_reps; ++r) {  // the first pass warms the page cache
    const double unrecorded_s = timed_load(backend, resolved, {});
    std::filesystem::remove(record.path());
    const double first_s = timed_load(backend, resolved, check);
    if (!record.passed(key)) {
      std::fputs("the first load did not remember its check\n", stderr);
      std::exit(1);
    }
    double library_s = 0;
    double later_s = 0;
    if (r % 2 == 0) {
      library_s = library_load();
      later_s = timed_load(backend, resolved, check);
    } else {
      later_s = timed_load(backend, resolved, check);
      library_s = library_load();
    }
    if (r == 0) continue;
    library.push_back(library_s * 1e3);
    first.push_back(first_s * 1e3);
    unrecorded.push_back(unrecorded_s * 1e3);
    later.push_back(later_s * 1e3);
    ratios.push_back(later_s / library_s);
  }
  std::filesystem::remove_all(record_folder);
  std::printf(
      "model load (%s, %.0f MB): library's own %.0f ms, first checked load %.0f ms, later load "
      "%.0f ms (median of the %u later / library's own ratios %.3f, goal <= 1.05; a load that "
      "checks without a record: %.0f ms)\n",
      path.filename().string().c_str(), static_cast<double>(std::filesystem::file_size(path)) / 1e6,
      median(library), median(first), median(later), s.load_reps, median(ratios),
      median(unrecorded));
  std::fflush(stdout);
}

bool parse_args(int argc, char** argv, Settings& s) {
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const std::string value = argv[i + 1];
    if (arg == "--threads") {
      s.threads = static_cast<std::uint32_t>(std::stoul(value));
    } else if (arg == "--prompt") {
      s.prompt = static_cast<std::uint32_t>(std::stoul(value));
    } else if (arg == "--gen") {
      s.gen = static_cast<std::uint32_t>(std::stoul(value));
    } else if (arg == "--reps") {
      s.reps = static_cast<std::uint32_t>(std::stoul(value));
    } else if (arg == "--rounds") {
      s.rounds = static_cast<std::uint32_t>(std::stoul(value));
    } else if (arg == "--load-reps") {
      s.load_reps = static_cast<std::uint32_t>(std::stoul(value));
    } else if (arg == "--cache") {
      s.cache = value;
    } else if (arg == "--type" && (value == "q8_0" || value == "f16")) {
      s.type =
          value == "f16" ? quorl::testmodels::WeightType::F16 : quorl::testmodels::WeightType::Q8_0;
    } else {
      return false;
    }
  }
  return argc % 2 == 1 && s.prompt > 0 && s.gen > 0 && s.reps > 0 && s.load_reps > 0 &&
         s.threads > 0;
}

}  // namespace

int main(int argc, char** argv) {
  quorl::run_model_check_helper_if_started_as_one();
  Settings settings;
  if (!parse_args(argc, argv, settings)) {
    std::fputs(
        "usage: quorl-bench-engine [--threads N] [--prompt P] [--gen N] [--reps R] "
        "[--rounds K] [--load-reps L] [--cache DIR] [--type q8_0|f16]\n",
        stderr);
    return 2;
  }
  if (settings.cache.empty()) {
    const char* home = std::getenv("HOME");
    settings.cache = std::filesystem::path(home ? home : ".") / ".cache" / "quorl-bench";
  }
  const auto spec = bench_model(settings);
  const std::string type = settings.type == quorl::testmodels::WeightType::F16 ? "f16" : "q8_0";
  const auto model_path = settings.cache / ("engine-random-896x24-" + type + "-v1.gguf");
  if (!std::filesystem::exists(model_path)) {
    std::printf("generating %s ...\n", model_path.string().c_str());
    std::fflush(stdout);
    if (auto written = quorl::testmodels::write_random_model(model_path, spec); !written) {
      std::fprintf(stderr, "cannot write the model: %s\n", written.error().c_str());
      return 1;
    }
  }
  std::printf("model: %s, %.0f M parameters, %u threads, pp%u / tg%u, %u repetitions\n",
              model_path.string().c_str(),
              static_cast<double>(quorl::testmodels::random_model_parameters(spec)) / 1e6,
              settings.threads, settings.prompt, settings.gen, settings.reps);
  std::fflush(stdout);

  auto backend = quorl::init_llama_backend();
  if (!backend) {
    std::fprintf(stderr, "%s\n", quorl::backend_error_display(backend.error()).c_str());
    return 1;
  }
  time_loads(*backend, model_path, settings);
  if (settings.rounds == 0) return 0;

  quorl::ResolvedModel resolved;
  resolved.model_path = model_path;
  quorl::LoadOptions options;
  options.num_ctx = settings.prompt + settings.gen + 1;
  options.num_thread = settings.threads;
  auto model = quorl::load_llama_model(*backend, resolved, options);
  if (!model) {
    std::fprintf(stderr, "%s\n", quorl::backend_error_display(model.error()).c_str());
    return 1;
  }

  // The machine may be shared: rounds alternate between the two, and each round is compared on
  // its own, so that drifting load does not favour either side.
  std::vector<double> prompt_ratios, decode_ratios, chat_decodes;
  for (std::uint32_t round = 1; round <= settings.rounds; ++round) {
    const auto reference = llama_bench(model_path, settings);
    if (!reference) {
      std::fputs("llama-bench failed\n", stderr);
      return 1;
    }
    const auto measured = ours(**model, settings);
    prompt_ratios.push_back(measured.greedy.prompt / reference->prompt);
    decode_ratios.push_back(measured.greedy.decode / reference->decode);
    chat_decodes.push_back(measured.chat_decode);
    std::printf(
        "round %u: llama-bench pp %7.2f t/s tg %6.2f t/s | generate pp %7.2f t/s tg %6.2f t/s "
        "(chat sampling tg %6.2f t/s) | ratio pp %.3f tg %.3f\n",
        round, reference->prompt, reference->decode, measured.greedy.prompt, measured.greedy.decode,
        measured.chat_decode, prompt_ratios.back(), decode_ratios.back());
    std::fflush(stdout);
  }
  std::printf("median ratio: prompt eval %.3f (goal >= 0.95), decode %.3f (goal >= 0.97)\n",
              median(prompt_ratios), median(decode_ratios));
  return 0;
}
