// Starting the chat: the engine worker's thread, the first catalogue request and the stored
// conversations.
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "quorl-app/chat_app.h"
#include "quorl-app/data_dir.h"
#include "quorl-app/engine_worker.h"
#include "quorl-platform/temp_file.h"

namespace quorl {

std::unique_ptr<ChatApp> ChatApp::start(std::string token, WorkerSettings settings, WakeUp wake) {
  auto [cmd_tx, cmd_rx] = make_channel<WorkerCommand>();
  auto [evt_tx, evt_rx] = make_channel<WorkerEvent>();
  const std::optional<std::filesystem::path> folder = settings.data_folder;
  try {
    std::thread([events = std::move(evt_tx), commands = std::move(cmd_rx), wake = std::move(wake),
                 settings = std::move(settings)]() mutable {
      engine_worker(std::move(events), std::move(commands), std::move(wake), std::move(settings));
    }).detach();
  } catch (const std::system_error& error) {
    std::fprintf(stderr, "Error: cannot start the engine worker: %s\n", error.what());
    std::exit(1);
  }
  (void)cmd_tx.send(WorkerCommand::FetchCatalog{});
  const std::filesystem::path data_folder = folder ? *folder : data_dir();
  // Saves that a crash cut short leave their temporary files behind.
  remove_stale_temp_files(data_folder);
  auto stored = load_conversations(data_folder);
  return std::make_unique<ChatApp>(std::move(token), std::move(cmd_tx), std::move(evt_rx),
                                   std::move(stored), folder);
}

}  // namespace quorl
