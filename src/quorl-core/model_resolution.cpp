/*
 * Turns a model reference into a ResolvedModel by reading its manifest and picking layers by a
 * substring of their media type. The weight layer is only located, while the template and
 * parameter texts are read in full through read_layer_text. An absent template or parameter layer
 * is accepted, but one whose blob fails to open or read ends the resolution with that error.
 */
#include "quorl-core/model_resolution.h"

#include <algorithm>
#include <cstdint>

#include "quorl-core/options.h"

namespace quorl {
namespace {

bool contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

}  // namespace

std::expected<std::optional<std::string>, StoreError> read_layer_text(
    const ModelStore& store, const std::vector<Descriptor>& layers, std::string_view word) {
  const auto layer = std::find_if(layers.begin(), layers.end(), [&](const Descriptor& d) {
    return contains(d.media_type, word);
  });
  // An absent layer is a success holding an empty optional, so callers can tell it from a blob
  // that fails.
  if (layer == layers.end()) return std::optional<std::string>();
  auto file = open_blob(store.blob_store, layer->digest);
  if (!file) return std::unexpected(std::move(file.error()));
  auto text = file->read_text_to_end();
  if (!text) return std::unexpected(StoreError::from_io(std::move(text.error())));
  return std::optional<std::string>(std::move(*text));
}

std::expected<ResolvedModel, StoreError> resolve_model(const ModelStore& store,
                                                       const ModelName& name) {
  auto manifest = read_manifest(store.manifest_store, name);
  if (!manifest) return std::unexpected(std::move(manifest.error()));
  const auto& layers = manifest->layers;

  // Manifest order decides between several matches. The iterator points into manifest->layers, so
  // the manifest must stay alive and unchanged until the digest has been used below.
  const auto model_layer = std::find_if(layers.begin(), layers.end(), [](const Descriptor& d) {
    return contains(d.media_type, "model") || contains(d.media_type, "gguf");
  });
  if (model_layer == layers.end()) {
    return std::unexpected(
        StoreError::model_not_found(model_name_display(name) + ": manifest has no model layer"));
  }

  auto template_text = read_layer_text(store, layers, "template");
  if (!template_text) return std::unexpected(std::move(template_text.error()));

  auto params = read_layer_text(store, layers, "params");
  if (!params) return std::unexpected(std::move(params.error()));
  Options options;
  if (*params) {
    // Parameters that do not read leave every option absent; the model still loads.
    if (auto read = deserialize_options(**params)) options = std::move(*read);
  }

  // Sizes come from the manifest file; a sum beyond 64 bits stays at the maximum, not wrapped.
  std::uint64_t total_size = 0;
  for (const Descriptor& layer : layers) {
    // Comparing with the room left avoids the overflow itself: with a total of UINT64_MAX - 5, a
    // layer of 10 exceeds the 5 left and the sum becomes UINT64_MAX.
    total_size = layer.size > UINT64_MAX - total_size ? UINT64_MAX : total_size + layer.size;
  }

  ResolvedModel resolved;
  resolved.options = std::move(options);
  resolved.display_name = model_name_display(name);
  resolved.model_path = blob_path(store.blob_store, model_layer->digest);
  resolved.model_digest = model_layer->digest;
  resolved.template_text = std::move(*template_text);
  resolved.total_size = total_size;
  return resolved;
}

}  // namespace quorl
