/*
 * Prepares the folder, the store, the client and the parsed name, then pulls the model into the
 * store and loads it from there into llama.cpp. The pull needs all four, so they come first, and a
 * bad name is refused before the first status line is sent. The first failure ends the call,
 * turned into text by the display function for its kind of error, so callers handle a plain
 * string.
 */
#include "quorl-app/model_load.h"

#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-app/data_dir.h"
#include "quorl-app/engine_worker.h"
#include "quorl-app/model_check_file.h"
#include "quorl-app/pull_job.h"
#include "quorl-core/digest.h"
#include "quorl-core/model_name.h"
#include "quorl-core/model_resolution.h"
#include "quorl-core/model_store.h"
#include "quorl-platform/private_folder.h"
#include "quorl-platform/white_space.h"
#include "quorl-registry/registry_client.h"
#include "quorl-registry/runtime.h"
#include "quorl/settings.h"

namespace quorl {

std::expected<std::unique_ptr<LoadedModel>, std::string> load_model(
    asio::io_context& io, const LlamaCppBackend& backend, const std::string& token,
    const std::string& name, const EventSender& events, const WakeUp& wake) {
  return load_model(io, backend, token, name, events, wake, settings::marketplace_url, data_dir());
}

std::expected<std::unique_ptr<LoadedModel>, std::string> load_model(
    asio::io_context& io, const LlamaCppBackend& backend, const std::string& token,
    const std::string& name, const EventSender& events, const WakeUp& wake,
    const std::string& marketplace_url, const std::filesystem::path& data_folder,
    std::stop_token give_up) {
  // A blank token ends the call before a folder is made or a request is sent.
  if (trim_white_space(token).empty()) {
    return std::unexpected("open \u2699 Settings and paste your marketplace token first");
  }
  if (auto folder = create_private_folder(data_folder); !folder) {
    return std::unexpected(store_error_display(StoreError::from_io(std::move(folder.error()))));
  }
  auto store = open_model_store(data_folder / "models");
  if (!store) return std::unexpected(store_error_display(store.error()));

  // The token goes to the client as given: the trim above only decides whether it is blank.
  auto client = registry_client_new(marketplace_url, token);
  if (!client) return std::unexpected(registry_error_display(client.error()));

  auto model_name = parse_model_name(name);
  if (!model_name) return std::unexpected(store_error_display(model_name.error()));

  send_event(events, wake, WorkerEvent::Status{"Pulling " + name + " from the marketplace\u2026"});
  // pull_job takes its arguments by reference; blocking here until it ends keeps the client, store
  // and name alive for as long as the coroutine uses them.
  auto pulled = runtime::block_on(io, pull_job(*client, *store, *model_name, events, wake));
  if (!pulled) return std::unexpected(registry_error_display(pulled.error()));

  send_event(events, wake, WorkerEvent::Status{"Loading " + name + " into llama.cpp\u2026"});
  // Resolved only after the pull, so that the lookup sees what the pull has put into the store.
  auto resolved = resolve_model(*store, *model_name);
  if (!resolved) return std::unexpected(store_error_display(resolved.error()));

  ModelCheckFile checks(data_folder);
  // The check points at `checks`, which must therefore outlive the load below.
  const LoadCheck check{digest_display(resolved->model_digest), &checks, std::move(give_up)};
  auto loaded = load_llama_model(backend, *resolved, LoadOptions{}, check);
  if (!loaded) return std::unexpected(backend_error_display(loaded.error()));
  return std::move(*loaded);
}

}  // namespace quorl
