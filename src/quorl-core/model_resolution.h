// Turning a model reference into what the engine needs: the weight file, the chat template and
// the parameters read from the model's layers.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorl-core/manifest.h"
#include "quorl-core/model_name.h"
#include "quorl-core/model_store.h"
#include "quorl-core/resolved_model.h"
#include "quorl-core/store_error.h"

namespace quorl {

// The text of the first layer whose media type contains `word`; nothing when there is none. A
// missing blob is ModelNotFound with its "sha256:" form; an unreadable or non-UTF-8 one is Io.
std::expected<std::optional<std::string>, StoreError> read_layer_text(
    const ModelStore& store, const std::vector<Descriptor>& layers, std::string_view word);

// Reads the reference's manifest and picks its layers: the first whose media type contains
// "model" or "gguf" is the weight file (ModelNotFound "<name>: manifest has no model layer" when
// none does), "template" the chat template, "params" the options (all absent when missing or not
// readable). The weight file's existence is not checked.
std::expected<ResolvedModel, StoreError> resolve_model(const ModelStore& store,
                                                       const ModelName& name);

}  // namespace quorl
