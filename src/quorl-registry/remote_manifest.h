// What the marketplace announces, as the pull sees it: a model's manifest and its blobs, and the
// outcome of a resolution or an import-job poll.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "quorl-core/digest.h"
#include "quorl-core/manifest.h"

namespace quorl {

struct RemoteDescriptor {
  std::string media_type;
  Digest digest;
  std::string url;  // a direct download URL; empty: one is minted at the marketplace
  std::uint64_t size = 0;

  bool operator==(const RemoteDescriptor&) const = default;
};

struct RemoteManifest {
  RemoteDescriptor config;
  std::vector<RemoteDescriptor> layers;  // in manifest order; may be empty
  std::optional<License> license;

  bool operator==(const RemoteManifest&) const = default;
};

struct ResolveOutcome {
  // The model is available.
  struct Ready {
    RemoteManifest manifest;
    bool operator==(const Ready&) const = default;
  };
  // The marketplace imports the model; poll `job_id` again after `retry_after` seconds.
  struct Pending {
    std::string job_id;
    std::string stage;
    std::uint64_t retry_after = 0;
    bool operator==(const Pending&) const = default;
  };
  // The model's licence forbids its use here.
  struct LicenseRefused {
    std::string message;
    bool operator==(const LicenseRefused&) const = default;
  };
  // The marketplace does not know the model.
  struct NotFound {
    bool operator==(const NotFound&) const = default;
  };

  std::variant<Ready, Pending, LicenseRefused, NotFound> value;

  bool operator==(const ResolveOutcome&) const = default;
};

}  // namespace quorl
