/*
 * Carries out the chat's commands one after another on a single thread and answers them with
 * events. The loop in engine_worker receives a command, std::visit picks the CommandHandler
 * overload for its type, and that overload closes with a success or an error event. The loaded
 * model is the state that commands share: LoadModel replaces it and Generate uses it. A command
 * sent during a generation waits its turn, so stopping goes through the flag that the Generate
 * command carries.
 */
#include "quorl-app/engine_worker.h"

#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

#include <asio/io_context.hpp>

#include "quorl-backend-llamacpp/llama_cpp_backend.h"
#include "quorl-backend-llamacpp/loaded_model.h"
#include "quorl-app/catalog.h"
#include "quorl-app/chat_generate_request.h"
#include "quorl-app/data_dir.h"
#include "quorl-app/model_load.h"
#include "quorl-app/prompt.h"
#include "quorl-registry/runtime.h"
#include "quorl/settings.h"

namespace quorl {

WorkerSettings built_in_worker_settings() { return {settings::marketplace_url, std::nullopt}; }

void send_event(const EventSender& events, const WakeUp& wake, WorkerEvent event) {
  (void)events.send(std::move(event));
  // Wakes after sending, so that a window that wakes finds the event already in the channel. An
  // empty `wake` is skipped, as calling it would throw.
  if (wake) wake();
}

bool on_token(const std::atomic<bool>& stop, const EventSender& events, const WakeUp& wake,
              std::string piece) {
  // The flag is looked at once per piece, so a stop takes effect when the next piece arrives.
  if (stop.load()) return true;
  send_event(events, wake, WorkerEvent::Token{std::move(piece)});
  return false;
}

namespace {

// Handles one command at a time with what the worker owns.
struct CommandHandler {
  // References to what engine_worker owns, which must outlive the handler. The operators are
  // const, yet can still replace the model, because constness does not reach through a reference.
  const EventSender& events;
  const WakeUp& wake;
  const WorkerSettings& settings;
  asio::io_context& io;
  const LlamaCppBackend& backend;
  std::unique_ptr<LoadedModel>& model;

  void operator()(WorkerCommand::FetchCatalog&) const {
    auto catalog = runtime::block_on(io, fetch_catalog(settings.marketplace_url));
    if (catalog) {
      send_event(events, wake, WorkerEvent::Catalog{std::move(*catalog)});
    } else {
      send_event(events, wake, WorkerEvent::CatalogError{std::move(catalog.error())});
    }
  }

  // Dropping the old model before the load means that this worker never holds two at once; after a
  // failed load, a Generate is answered with kNoModelText.
  void operator()(WorkerCommand::LoadModel& command) const {
    // A failed load leaves no model behind.
    model.reset();
    const std::filesystem::path data_folder =
        settings.data_folder ? *settings.data_folder : data_dir();
    auto loaded = load_model(io, backend, command.token, command.name, events, wake,
                             settings.marketplace_url, data_folder, settings.window_gone);
    if (loaded) {
      model = std::move(*loaded);
      send_event(events, wake, WorkerEvent::ModelLoaded{command.name});
    } else {
      send_event(events, wake, WorkerEvent::Error{std::move(loaded.error())});
    }
  }

  void operator()(WorkerCommand::Generate& command) const {
    // Answered with an error rather than dropped, because ChatApp keeps a list of awaited answers
    // and takes one off for each that arrives.
    if (!model) {
      send_event(events, wake, WorkerEvent::Error{kNoModelText});
      return;
    }
    const GenerateRequest request =
        chat_generate_request(build_prompt(command.history, command.prompt), command.seed);
    // A command without a flag cannot be stopped, but is answered all the same.
    const std::atomic<bool> never_stopped = false;
    // A reference, not a copy: the sender may set the flag while generate runs, and on_token has
    // to see the new value.
    const std::atomic<bool>& stop = command.stop ? *command.stop : never_stopped;
    auto generated = model->generate(
        request, [&](std::string piece) { return on_token(stop, events, wake, std::move(piece)); });
    if (generated) {
      send_event(events, wake, WorkerEvent::Done{});
    } else {
      send_event(events, wake, WorkerEvent::Error{backend_error_display(generated.error())});
    }
  }
};

}  // namespace

void engine_worker(EventSender events, CommandReceiver commands, WakeUp wake) {
  engine_worker(std::move(events), std::move(commands), std::move(wake), built_in_worker_settings());
}

void engine_worker(EventSender events, CommandReceiver commands, WakeUp wake,
                   WorkerSettings settings) {
  // The two start-up failures are plain sends, without a repaint request.
  std::optional<asio::io_context> io;
  try {
    // The hint 1 tells asio to expect one thread running this context.
    io.emplace(1);
  } catch (const std::exception& e) {
    (void)events.send(WorkerEvent::Error{std::string("runtime: ") + e.what()});
    return;
  }
  std::optional<LlamaCppBackend> backend;
  if (auto initialised = init_llama_backend()) {
    backend.emplace(std::move(*initialised));
  } else {
    (void)events.send(
        WorkerEvent::Error{"llama.cpp init: " + backend_error_display(initialised.error())});
    return;
  }

  // Empty until the first load succeeds, and again after a load that fails; the handler sees each
  // change through its reference.
  std::unique_ptr<LoadedModel> model;
  const CommandHandler handle{events, wake, settings, *io, *backend, model};
  // An empty result means that the command channel has closed, which is the way out of this loop.
  while (auto command = commands.recv()) {
    std::visit(handle, command->value);
  }
  // The GUI has gone: release the model, then the backend handle, then the runtime.
  model.reset();
  backend.reset();
  io.reset();
}

}  // namespace quorl
