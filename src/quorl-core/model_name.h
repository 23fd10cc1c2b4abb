// A parsed model reference: host/namespace/model:tag.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "quorl-core/store_error.h"

namespace quorl {

struct ModelName {
  std::string host;        // registry host, may carry a port after ':'
  std::string namespace_;  // namespace on that registry ("namespace" is a C++ keyword)
  std::string model;
  std::string tag;

  bool operator==(const ModelName&) const = default;
};

// The longest part of a reference, in bytes: each part names one file or folder of the manifest
// store, and 255 is the longest file name of the common file systems (Windows counts UTF-16
// units, never more than the UTF-8 bytes).
inline constexpr std::size_t model_name_part_limit = 255;
// The longest name of a reference without its tag: host/namespace/model.
inline constexpr std::size_t model_name_without_tag_limit = 3 * model_name_part_limit + 2;

// Parses [[host/]namespace/]model[:tag] after trimming Unicode white space at both ends. A missing
// host is the default registry host (quorl::settings::registry_host), a missing namespace
// "library", a missing tag "latest". Parts that are empty, "." or "..", longer than
// model_name_part_limit, hold a backslash or a control character (C0, DEL, C1), or open with a
// drive or root prefix are refused with InvalidModelName carrying the input as given.
std::expected<ModelName, StoreError> parse_model_name(std::string_view input);

// The same with an explicit default registry host.
std::expected<ModelName, StoreError> parse_model_name(std::string_view input,
                                                      std::string_view default_host);

// model:tag for the default host and namespace "library", namespace/model:tag for the default
// host, host/namespace/model:tag otherwise.
std::string model_name_display(const ModelName& name);
std::string model_name_display(const ModelName& name, std::string_view default_host);

// host/namespace/model/tag, relative to the manifests folder.
std::filesystem::path model_name_manifest_path(const ModelName& name);

}  // namespace quorl
