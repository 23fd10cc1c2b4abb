// A model's run-time parameters: eighteen optional settings, every one absent by default.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorl-json/json_error.h"

namespace quorl {

struct Options {
  std::optional<std::uint32_t> num_ctx;
  std::optional<std::uint32_t> num_batch;
  std::optional<std::int32_t> num_gpu;
  std::optional<std::uint32_t> main_gpu;
  std::optional<std::uint32_t> num_thread;
  std::optional<std::int32_t> num_keep;
  std::optional<std::int32_t> num_predict;
  std::optional<std::uint64_t> seed;
  std::optional<float> temperature;
  std::optional<std::uint32_t> top_k;
  std::optional<float> top_p;
  std::optional<float> min_p;
  std::optional<float> typical_p;
  std::optional<std::int32_t> repeat_last_n;
  std::optional<float> repeat_penalty;
  std::optional<float> presence_penalty;
  std::optional<float> frequency_penalty;
  std::optional<std::vector<std::string>> stop;

  bool operator==(const Options&) const = default;
};

// The field that an object key names, in declared order; Ignore for any other key (one of the
// names in other letter case included), whose value is skipped.
enum class OptionsField : std::uint8_t {
  NumCtx,
  NumBatch,
  NumGpu,
  MainGpu,
  NumThread,
  NumKeep,
  NumPredict,
  Seed,
  Temperature,
  TopK,
  TopP,
  MinP,
  TypicalP,
  RepeatLastN,
  RepeatPenalty,
  PresencePenalty,
  FrequencyPenalty,
  Stop,
  Ignore,
};

OptionsField options_field_id(std::string_view key);

// Reads a whole text (one JSON value, whitespace around it) as Options: an object whose missing
// or null fields are absent, or an array of all eighteen values in declared order (null for an
// absent one). The error carries its place.
std::expected<Options, json::JsonError> deserialize_options(std::string_view text);

}  // namespace quorl
