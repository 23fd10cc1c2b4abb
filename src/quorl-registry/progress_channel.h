// Progress reports of a model pull (PullProgress) and the channel that carries them.
#pragma once

#include <asio.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "quorl-registry/channel.h"

namespace quorl {

struct PullProgress {
  struct Status {
    std::string text;
    bool operator==(const Status&) const = default;
  };
  struct Blob {
    std::string digest;  // "sha256:" and 64 hex digits
    std::uint64_t total = 0;
    std::uint64_t done = 0;
    bool operator==(const Blob&) const = default;
  };
  struct Done {
    bool operator==(const Done&) const = default;
  };

  std::variant<Status, Blob, Done> value;

  bool operator==(const PullProgress&) const = default;
};

using ProgressSender = runtime::ChannelSender<PullProgress>;
using ProgressReceiver = runtime::ChannelReceiver<PullProgress>;

// A new progress channel whose receiver runs on `executor`.
inline std::pair<ProgressSender, ProgressReceiver> make_progress_channel(
    asio::any_io_executor executor) {
  return runtime::make_channel<PullProgress>(std::move(executor));
}

}  // namespace quorl
