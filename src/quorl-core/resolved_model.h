// A model reference resolved in the store: what the engine and the chat program need to load it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "quorl-core/digest.h"
#include "quorl-core/options.h"

namespace quorl {

struct ResolvedModel {
  Options options;                           // from the parameters layer; all absent without one
  std::string display_name;                  // model_name_display of the reference
  std::filesystem::path model_path;          // blobs folder / "sha256-<hex>" of the model layer
  Digest model_digest;                       // the model layer's digest: its content's identity
  std::optional<std::string> template_text;  // content of the chat-template layer
  std::uint64_t total_size = 0;              // sum of the sizes of every layer
};

}  // namespace quorl
