// Options of one model load; every one absent by default.
#pragma once

#include <cstdint>
#include <optional>

namespace quorl {

struct LoadOptions {
  std::optional<std::uint32_t> num_ctx;     // context length of every context of the model
  std::optional<std::int32_t> num_gpu;      // layers offloaded to a GPU
  std::optional<std::uint32_t> num_thread;  // evaluation threads

  bool operator==(const LoadOptions&) const = default;
};

}  // namespace quorl
