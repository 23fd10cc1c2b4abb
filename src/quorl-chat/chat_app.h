// The chat window's whole state and what changes it: worker events, the requests that the panels
// record during a frame, model loads, sending, retrying and stopping. Drawing lives in the panel
// files; `update` runs one frame.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorl-chat/conversations.h"
#include "quorl-chat/engine_worker.h"
#include "quorl-chat/window_shell.h"
#include "quorl-chat/worker_messages.h"

namespace quorl {

// What the panels ask for during one frame, carried out after all of them are drawn.
struct FrameRequests {
  bool new_chat = false;
  std::optional<std::uint64_t> select = std::nullopt;
  std::optional<std::uint64_t> remove = std::nullopt;
  std::optional<std::string> pick = std::nullopt;
  bool refresh = false;
};

class ChatApp final : public WindowApp {
 public:
  // The application creator's body: applies the theme, starts the engine worker on its own
  // thread (with the marketplace and data folder of `settings`), asks it for the catalogue and
  // reads the conversations file.
  static std::unique_ptr<ChatApp> create(std::string token, CreationContext& context,
                                         WorkerSettings settings);

  // The state over channel ends whose other sides the caller holds, with the conversations read
  // at start (nothing when there was no valid file). Conversations are saved in `data_folder`,
  // or in data_dir() when it is absent.
  ChatApp(std::string token, CommandSender commands, EventReceiver events,
          std::optional<std::vector<Conversation>> stored,
          std::optional<std::filesystem::path> data_folder = std::nullopt);

  // One frame: theme, events, the six panels, the requests, and a repaint while busy.
  void update(UiContext& ui) override;

  // Takes in every pending worker event, in order.
  void take_events();
  void handle_event(WorkerEvent event);
  void carry_out(const FrameRequests& requests);
  void start_model_load();

  // The input row's send: returns whether a Generate was sent.
  bool send_input();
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
  std::string catalog_filter;
  std::string model_name;
  std::vector<Conversation> conversations;
  std::string input;
  std::optional<std::string> catalog_error;
  std::optional<std::string> loaded_model;
  StopFlag stop;
  std::uint64_t current = 0;
  bool show_settings = false;
  bool show_token = false;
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
