// The engine worker: the body of the one thread that fetches the catalogue, pulls and loads models
// and generates replies, answering the GUI's commands with events.
#pragma once

#include <atomic>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

#include "quorl-app/wake_up.h"
#include "quorl-app/worker_messages.h"

namespace quorl {

// Where the worker finds the marketplace and the model store.
struct WorkerSettings {
  std::string marketplace_url;                       // base URL of the marketplace API
  std::optional<std::filesystem::path> data_folder;  // data_dir() at each load when absent
  // Requested when nobody waits for the worker any more (the window has gone): the weight-file
  // check of a load under way ends at once and that load fails, and so does every later load.
  std::stop_token window_gone = {};
};

// The built-in marketplace URL and the user's data folder.
WorkerSettings built_in_worker_settings();

// The worker's answer to a generation while it holds no model.
inline constexpr const char* kNoModelText = "load a model first";

// Runs until the command channel closes (or the start-up fails); meant as a thread's body.
void engine_worker(EventSender events, CommandReceiver commands, WakeUp wake);
void engine_worker(EventSender events, CommandReceiver commands, WakeUp wake,
                   WorkerSettings settings);

// Sends the event (a window that is gone is ignored), then wakes the window either way.
void send_event(const EventSender& events, const WakeUp& wake, WorkerEvent event);

// The streaming callback of a generation: true (stop) once the flag is set, dropping the piece;
// otherwise the piece goes to the GUI as a Token event.
bool on_token(const std::atomic<bool>& stop, const EventSender& events, const WakeUp& wake,
              std::string piece);

}  // namespace quorl
