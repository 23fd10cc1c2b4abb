// The pull of a model as a job of the worker: runs the pull and turns its progress reports into
// status lines for the window.
#pragma once

#include <cstdint>
#include <expected>
#include <string>

#include <asio/awaitable.hpp>

#include "quorl-app/wake_up.h"
#include "quorl-app/worker_messages.h"
#include "quorl-core/model_name.h"
#include "quorl-core/model_store.h"
#include "quorl-registry/progress_channel.h"
#include "quorl-registry/pull.h"
#include "quorl-registry/registry_client.h"

namespace quorl {

// The most import-job polls of one pull.
inline constexpr std::uint64_t pull_job_max_polls = 60;

// Runs pull_model with a progress channel of its own whose reports reach the GUI as Status
// events; returns once every report has been passed on, with the pull's result unchanged.
asio::awaitable<std::expected<void, RegistryError>> pull_job(RegistryClient& client,
                                                             ModelStore& store,
                                                             const ModelName& name,
                                                             const EventSender& events,
                                                             const WakeUp& wake);

// Passes every report of the channel on as a Status event with a repaint; ends once the channel
// is closed and drained.
asio::awaitable<void> forward_pull_progress(ProgressReceiver progress, EventSender events,
                                            WakeUp wake);

// The status line of one report: the status text, "Downloading… {} / {} MB", or "Downloaded.".
std::string describe_pull_event(const PullProgress& report);

// A byte count in whole megabytes (2^20 bytes), an exact half rounded to the even neighbour.
std::string megabytes_text(std::uint64_t bytes);

}  // namespace quorl
