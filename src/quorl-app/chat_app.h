// The chat's state and what changes it: worker events, the requests that the window's panels
// record during a frame, model loads, sending, retrying and stopping, the conversations file and
// the saved token. It draws nothing; the window (quorl-chat) shows it.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "quorl-app/conversations.h"
#include "quorl-app/engine_worker.h"
#include "quorl-app/wake_up.h"
#include "quorl-app/worker_messages.h"

namespace quorl {

// What the panels ask for during one frame, carried out after all of them are drawn.
struct FrameRequests {
  bool new_chat = false;
  std::optional<std::uint64_t> select = std::nullopt;
  std::optional<std::uint64_t> remove = std::nullopt;
  std::optional<std::string> pick = std::nullopt;
  bool refresh = false;
};

class ChatApp final {
 public:
  // Starts the engine worker on its own thread (with the marketplace and data folder of
  // `settings`; it calls `wake` after every event), asks it for the catalogue, clears saves that
  // a crash cut short and reads the conversations file.
  static std::unique_ptr<ChatApp> start(std::string token, WorkerSettings settings, WakeUp wake);

  // The state over channel ends whose other sides the caller holds, with the conversations read
  // at start (nothing when there was no valid file). Conversations are saved in `data_folder`,
  // or in data_dir() when it is absent.
  ChatApp(std::string token, CommandSender commands, EventReceiver events,
          std::optional<std::vector<Conversation>> stored,
          std::optional<std::filesystem::path> data_folder = std::nullopt);
  // Tells the worker that the window has gone: a model check under way ends at once.
  ~ChatApp();

  // Takes in every pending worker event, in order.
  void take_events();
  void handle_event(WorkerEvent event);
  void carry_out(const FrameRequests& requests);
  void start_model_load();

  // Sends a message (trimmed; nothing when it is blank, no model is loaded, a reply is under way or
  // the worker has ended): returns whether a Generate was sent.
  bool send(std::string_view text);
  bool retry_shown() const;
  // Regenerates the last answer. While the worker holds no model (none loaded yet, or the last
  // load failed) it changes nothing and says so in the status line; while a load is under way it
  // does nothing.
  void retry();
  void stop_generation();

  // Forget in the Settings window: removes the saved token file.
  void forget_token();
  void save_token_now();

  // The first conversation with the id `current`, if any.
  Conversation* current_conversation();
  const Conversation* current_conversation() const;
  // Whether the worker thread has ended (it answers no command any more).
  bool worker_stopped() const { return worker_stopped_; }
  std::filesystem::path data_folder() const;

  CommandSender cmd_tx;
  EventReceiver evt_rx;
  std::string token;
  std::string token_msg;
  std::string status;
  std::vector<std::string> catalog;
  std::string model_name;
  std::vector<Conversation> conversations;
  std::optional<std::string> catalog_error;
  std::optional<std::string> loaded_model;
  StopFlag stop;
  std::uint64_t current = 0;
  bool catalog_loaded = false;
  bool loading = false;
  bool generating = false;

 private:
  // The worker's answers still to come for the loads and generations sent, in its order.
  enum class Awaited { Load, Generation };

  // Saves the conversations; a failure shows in the status until a save works again.
  void save();
  void send_generate(std::vector<Message> history, std::string prompt,
                     std::optional<std::uint32_t> seed = std::nullopt);
  // Takes the oldest awaited answer off the list: the one that an event just gave.
  std::optional<Awaited> answer_arrived();
  std::uint32_t next_retry_seed();
  void notice_worker_end();
  Conversation* conversation_with(std::uint64_t id);

  std::deque<Awaited> awaited_;
  // Whether the worker holds a loaded model, as its answers so far tell.
  bool model_held_ = false;
  std::optional<std::filesystem::path> data_folder_;
  // The conversation that the running generation answers: its id when the Generate was sent.
  std::optional<std::uint64_t> answering_;
  std::optional<std::string> last_error_;
  // The status that tells of the last failed save, while no save has worked since, and the
  // status it replaced.
  std::optional<std::string> save_failure_;
  std::string status_under_save_failure_;
  bool worker_stopped_ = false;
  // Shared with the worker that create() started.
  std::stop_source window_gone_;
  // The seeds of retries: each one new, and different from one run to the next.
  std::uint64_t retry_seed_state_;
};

// A conversation title made from the first message: the text itself up to 40 characters, else
// its first 40 characters and "…".
std::string title_from_message(std::string_view text);

// The status after a save of the conversations failed, followed by the cause.
inline constexpr const char* kSaveFailedText = "Error: could not save conversations: ";

// Status and catalogue texts shown once the engine worker has ended.
inline constexpr const char* kWorkerStoppedText =
    "the engine worker has stopped; restart QUORL Chat";

}  // namespace quorl
