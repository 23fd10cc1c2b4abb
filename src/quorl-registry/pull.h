// The model pull: resolve at the marketplace, follow its import job, bring every missing blob
// into the store (verified by digest) and write the manifest, reporting progress on a channel.
#pragma once

#include <asio.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "quorl-core/model_name.h"
#include "quorl-core/model_store.h"
#include "quorl-registry/progress_channel.h"
#include "quorl-registry/registry_api.h"
#include "quorl-registry/registry_error.h"

namespace quorl {

// The longest single wait between two polls; a marketplace that names a longer retry_after is
// polled after this long instead, so that the worker is never frozen for hours.
inline constexpr std::chrono::milliseconds max_poll_wait{60'000};

struct PullSettings {
  std::chrono::milliseconds max_poll_wait = quorl::max_poll_wait;
};

// Runs on a single-threaded io_context; the blob and manifest writes run on its blocking pool
// (runtime.h). Sends "pulling manifest", a stage label per pending answer, "already have {}" or
// two Blob reports per blob, "writing manifest" and Done; an error ends the pull with nothing more
// sent. Blobs stored before a failure stay; the manifest is written only at the end.
asio::awaitable<std::expected<void, RegistryError>> pull_model(RegistryApi& api,
                                                               std::uint64_t max_polls,
                                                               const ModelStore& store,
                                                               const ModelName& name,
                                                               const ProgressSender& progress);

asio::awaitable<std::expected<void, RegistryError>> pull_model(
    RegistryApi& api, std::uint64_t max_polls, const ModelStore& store, const ModelName& name,
    const ProgressSender& progress, PullSettings settings);

// The status line for an import job's stage: "queued" and "fetching_upstream" read "pulling from
// upstream", "ingesting" "importing model", "evaluating_license" "evaluating license"; any other
// text is shown as it is.
std::string stage_label(std::string_view stage);

}  // namespace quorl
