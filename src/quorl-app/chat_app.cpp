/*
 * Keeps the chat's state and exchanges messages with a worker over two channels: user actions
 * become commands, and take_events drains the worker's events into handle_event, which changes the
 * state. A load or a generation leaves a mark in awaited_ when it is sent, and ModelLoaded, Done
 * or Error takes the oldest mark off, which tells what an error belongs to. A generation's pieces
 * are appended to the empty assistant message that send or retry put at the end of the
 * conversation. The conversation list is kept non-empty, so there is one for `current` to name.
 */
#include "quorl-app/chat_app.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>
#include <type_traits>
#include <utility>

#include "quorl-app/data_dir.h"
#include "quorl-app/token.h"
#include "quorl-platform/utf8.h"
#include "quorl-platform/utf8_lossy.h"
#include "quorl-platform/white_space.h"

namespace quorl {
namespace {

constexpr std::size_t kTitleCharacters = 40;

// Joins several lambdas into one visitor: the using declaration puts their call operators into one
// overload set, from which std::visit picks by the event's type. The guide below deduces the
// lambda types from the braces.
template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

// Where the retries' seeds of this run start: from the system's random source where it has one,
// mixed with the clock.
std::uint64_t first_retry_seed() {
  auto seed =
      static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  try {
    std::random_device random;
    // One call gives 32 bits, so two are needed to cover the 64-bit seed.
    seed ^= (static_cast<std::uint64_t>(random()) << 32) | random();
  } catch (const std::exception&) {
    // The clock alone still differs from one run to the next.
  }
  return seed;
}

}  // namespace

// A text of 41 characters gives its first 40 and an ellipsis; one of 40 comes back whole, because
// its prefix is then as long in bytes as the text itself.
std::string title_from_message(std::string_view text) {
  const std::string_view kept = utf8_prefix(text, kTitleCharacters);
  if (kept.size() == text.size()) return std::string(text);
  return std::string(kept) + "\u2026";
}

ChatApp::ChatApp(std::string token_text, CommandSender commands, EventReceiver events,
                 std::optional<std::vector<Conversation>> stored,
                 std::optional<std::filesystem::path> data_folder)
    : cmd_tx(std::move(commands)),
      evt_rx(std::move(events)),
      token(std::move(token_text)),
      status("Load a model to start, or open a past chat."),
      stop(std::make_shared<std::atomic<bool>>(false)),
      data_folder_(std::move(data_folder)),
      retry_seed_state_(first_retry_seed()) {
  if (stored) conversations = std::move(*stored);
  // Nothing stored and an empty stored list end alike, with one new conversation, so front() below
  // is valid.
  if (conversations.empty()) conversations.push_back(Conversation::make(""));
  current = conversations.front().id;
}

std::filesystem::path ChatApp::data_folder() const {
  return data_folder_ ? *data_folder_ : data_dir();
}

void ChatApp::save() {
  // The conversations stay in memory whatever happens; the next save writes them all again.
  auto saved = save_conversations(conversations, data_folder());
  // The failure counts as shown only while the status still holds exactly its text. A status set
  // since then is newer and is not overwritten by a later success.
  const bool failure_shown = save_failure_ && status == *save_failure_;
  if (!saved) {
    // Kept only for the first of several failures in a row: "Ready.", failure, failure, success
    // brings "Ready." back and not the first failure's text.
    if (!failure_shown) status_under_save_failure_ = status;
    save_failure_ = std::string(kSaveFailedText) + io_error_display(saved.error());
    status = *save_failure_;
    return;
  }
  // Saved again: the failure no longer holds, and what it covered comes back.
  if (failure_shown) status = std::move(status_under_save_failure_);
  save_failure_.reset();
}

// The pointer leads into the vector, so it must not be used after a conversation is inserted or
// removed.
Conversation* ChatApp::conversation_with(std::uint64_t id) {
  for (Conversation& conversation : conversations) {
    if (conversation.id == id) return &conversation;
  }
  return nullptr;
}

Conversation* ChatApp::current_conversation() { return conversation_with(current); }

const Conversation* ChatApp::current_conversation() const {
  for (const Conversation& conversation : conversations) {
    if (conversation.id == current) return &conversation;
  }
  return nullptr;
}

void ChatApp::take_events() {
  while (true) {
    auto event = evt_rx.try_recv();
    if (!event) break;
    handle_event(std::move(*event));
  }
  // Checked after the queue is drained, so that an error the worker sent before it ended is
  // already in last_error_ when the closing status is composed.
  if (!worker_stopped_ && cmd_tx.is_closed()) notice_worker_end();
}

void ChatApp::notice_worker_end() {
  // Nothing sent from now on is answered: leave no spinner or "loading…" behind.
  worker_stopped_ = true;
  loading = false;
  generating = false;
  answering_.reset();
  awaited_.clear();
  // A catalogue still being waited for ends as an error; one that has already arrived stays
  // usable.
  if (!catalog_loaded) {
    catalog_loaded = true;
    catalog_error = kWorkerStoppedText;
  }
  status = last_error_ ? "Error: " + *last_error_ + " \u2014 " + kWorkerStoppedText
                       : std::string("Error: ") + kWorkerStoppedText;
}

void ChatApp::handle_event(WorkerEvent event) {
  std::visit(Overloaded{
                 // Texts from the marketplace are shown without their control characters.
                 [&](WorkerEvent::Catalog& e) {
                   catalog = std::move(e.entries);
                   for (std::string& entry : catalog) entry = utf8_for_display(entry);
                   catalog_loaded = true;
                   catalog_error.reset();
                 },
                 [&](WorkerEvent::CatalogError& e) {
                   catalog_loaded = true;
                   catalog_error = utf8_for_display(e.text);
                 },
                 [&](WorkerEvent::Status& e) { status = utf8_for_display(e.text); },
                 [&](WorkerEvent::ModelLoaded& e) {
                   (void)answer_arrived();
                   model_held_ = true;
                   // The name stays when a later load fails and only model_held_ turns false,
                   // which is why retry tests the flag and not the name.
                   loaded_model = e.name;
                   loading = false;
                   status = "Model ready \u2014 say hello!";
                   if (Conversation* conversation = current_conversation()) {
                     conversation->model = e.name;
                   }
                   save();
                   (void)save_token(token, data_folder());
                 },
                 [&](WorkerEvent::Token& e) {
                   // The pieces belong to the conversation the generation answers, wherever
                   // the user has gone since.
                   Conversation* target =
                       answering_ ? conversation_with(*answering_) : current_conversation();
                   // A piece is dropped when its conversation has been removed or does not end
                   // with an assistant message to append to.
                   if (target == nullptr || target->messages.empty() ||
                       target->messages.back().role != "assistant") {
                     return;
                   }
                   target->messages.back().content += e.piece;
                 },
                 [&](WorkerEvent::Done&) {
                   (void)answer_arrived();
                   generating = false;
                   answering_.reset();
                   status = "Ready.";
                   save();
                 },
                 [&](WorkerEvent::Error& e) {
                   // A failed load leaves the worker without a model.
                   if (answer_arrived() == Awaited::Load) model_held_ = false;
                   loading = false;
                   generating = false;
                   answering_.reset();
                   last_error_ = utf8_for_display(e.text);
                   status = "Error: " + *last_error_;
                 },
             },
             event.value);
}

// Relies on answers coming in the order of the commands: with a generation and then a load
// waiting, an Error belongs to the generation and the model still counts as held. With nothing
// waiting the result is empty, which equals neither kind.
std::optional<ChatApp::Awaited> ChatApp::answer_arrived() {
  if (awaited_.empty()) return std::nullopt;
  const Awaited answered = awaited_.front();
  awaited_.pop_front();
  return answered;
}

void ChatApp::carry_out(const FrameRequests& requests) {
  if (requests.new_chat) {
    Conversation conversation = Conversation::make(loaded_model.value_or(""));
    // The id is read before the conversation is moved into the list.
    current = conversation.id;
    conversations.insert(conversations.begin(), std::move(conversation));
    save();
  }
  if (requests.select) {
    current = *requests.select;
    if (const Conversation* conversation = current_conversation()) {
      model_name = conversation->model;
      // A chat without a model, or with the one already loaded, opens without a load.
      if (!model_name.empty() && (!loaded_model || model_name != *loaded_model)) {
        start_model_load();
      }
    }
  }
  if (requests.remove) {
    remove_conversation(conversations, *requests.remove);
    if (conversations.empty()) conversations.push_back(Conversation::make(""));
    // Removing the open chat leaves `current` naming nothing, so the first one in the list is
    // opened; removing another chat leaves it as it was.
    if (current_conversation() == nullptr) current = conversations.front().id;
    save();
  }
  if (requests.pick) {
    model_name = *requests.pick;
    start_model_load();
  }
  if (requests.refresh) {
    catalog_loaded = false;
    catalog_error.reset();
    (void)cmd_tx.send(WorkerCommand::FetchCatalog{});
    // No answer will come from a stopped worker, so the catalogue marked as loading above is ended
    // with an error at once.
    if (worker_stopped_) notice_worker_end();
  }
}

void ChatApp::start_model_load() {
  std::string name(trim_white_space(model_name));
  if (name.empty()) return;
  // One load at a time: further calls do nothing until an answer or the worker's end clears the
  // flag.
  if (loading) return;
  model_name = name;
  if (worker_stopped_) {
    status = std::string("Error: ") + kWorkerStoppedText;
    return;
  }
  loading = true;
  status = "Loading " + name + "\u2026";
  awaited_.push_back(Awaited::Load);
  (void)cmd_tx.send(WorkerCommand::LoadModel{token, std::move(name)});
}

void ChatApp::send_generate(std::vector<Message> history, std::string prompt,
                            std::optional<std::uint32_t> seed) {
  // Fixed at the start, so the pieces still reach this conversation after the user opens another.
  answering_ = current;
  awaited_.push_back(Awaited::Generation);
  // The flag is shared with the worker through the command and must be lowered before sending: a
  // true left by an earlier stop_generation would otherwise go along with the new request.
  stop->store(false);
  save();
  (void)cmd_tx.send(WorkerCommand::Generate{std::move(history), std::move(prompt), stop, seed});
}

bool ChatApp::send(std::string_view typed) {
  std::string text(trim_white_space(typed));
  if (text.empty()) return false;
  Conversation* conversation = current_conversation();
  if (!loaded_model || generating || conversation == nullptr || worker_stopped_) return false;
  // Copied before the new messages are added, because the prompt travels separately: with two
  // messages so far, the history holds two and the conversation then four.
  std::vector<Message> history = conversation->messages;
  if (conversation->title == "New chat") conversation->title = title_from_message(text);
  conversation->messages.push_back(Message{"user", text});
  // The place for the answer: Token events append to this message and are ignored without it.
  conversation->messages.push_back(Message{"assistant", ""});
  generating = true;
  status = "Generating\u2026";
  send_generate(std::move(history), std::move(text));
  return true;
}

// Narrower than what retry accepts, which also takes a conversation ending with a user message.
bool ChatApp::retry_shown() const {
  const Conversation* conversation = current_conversation();
  return !generating && conversation != nullptr && !conversation->messages.empty() &&
         conversation->messages.back().role == "assistant";
}

void ChatApp::retry() {
  Conversation* conversation = current_conversation();
  if (generating || worker_stopped_ || conversation == nullptr || conversation->messages.empty()) {
    return;
  }
  // The worker would answer "load a model first" only after the answer was gone: keep it.
  const bool load_under_way =
      std::find(awaited_.begin(), awaited_.end(), Awaited::Load) != awaited_.end();
  if (load_under_way) return;
  if (!model_held_) {
    status = std::string("Error: ") + kNoModelText;
    return;
  }
  std::vector<Message>& messages = conversation->messages;
  // With user A, assistant B, user C, assistant D: D is dropped, C becomes the prompt, A and B the
  // history, and an empty assistant message takes D's place. C stays in the conversation.
  if (messages.back().role == "assistant") messages.pop_back();
  if (messages.empty() || messages.back().role != "user") return;
  std::string prompt = messages.back().content;
  std::vector<Message> history(messages.begin(), messages.end() - 1);
  messages.push_back(Message{"assistant", ""});
  generating = true;
  status = "Regenerating\u2026";
  // Without a seed of its own the engine would draw the very answer that is being replaced.
  send_generate(std::move(history), std::move(prompt), next_retry_seed());
}

std::uint32_t ChatApp::next_retry_seed() {
  // SplitMix64: every step gives another value. The standard library's engines are not used:
  // llama.cpp instantiates them too, and on Windows the linker may pair its code with another
  // translation unit's copy of theirs, built under other assumptions about the registers they keep.
  retry_seed_state_ += 0x9E3779B97F4A7C15ull;
  // The mixing works on a copy, so the stored state advances by the constant alone, wrapping at 64
  // bits.
  std::uint64_t z = retry_seed_state_;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  // The upper half of the mixed value is returned, so two different states can still give the same
  // 32-bit seed.
  return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
}

// Only raises the flag. `generating` stays set until Done, Error or the worker's end, so send and
// retry keep refusing until then.
void ChatApp::stop_generation() {
  stop->store(true);
  status = "Stopping\u2026";
}

void ChatApp::save_token_now() {
  auto saved = save_token(token, data_folder());
  token_msg =
      saved ? "Saved \u2014 it'll be remembered next time." : "Couldn't save: " + saved.error();
}

void ChatApp::forget_token() {
  const std::filesystem::path file = data_folder() / "token";
  std::error_code error;
  const bool exists = std::filesystem::exists(file, error);
  if (exists && !error) {
    std::error_code removal;
    std::filesystem::remove(file, removal);
    // A failed removal returns before the token is cleared, so the one in memory is kept too. A
    // file that does not exist is no failure.
    if (removal) {
      token_msg = "Couldn't remove: " + removal.message();
      return;
    }
  }
  token.clear();
  token_msg = "Saved token removed.";
}

}  // namespace quorl
