// A model's run-time parameters: eighteen optional settings, every one absent by default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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

}  // namespace quorl
