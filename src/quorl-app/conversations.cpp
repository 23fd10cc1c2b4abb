/*
 * Turns the conversation list into JSON text and back, and keeps it on disk. Loading passes the
 * file's text through a strict parser driven by the record tables below, while conversations_json
 * writes the same keys by hand, so a field added on one side must be added on the other. A file
 * that cannot be used is renamed while loading, so loading has to come before the first save.
 */
#include "quorl-app/conversations.h"

#include <algorithm>
#include <system_error>

#include "quorl-app/data_dir.h"
#include "quorl-json/document.h"
#include "quorl-json/record.h"
#include "quorl-json/typed_readers.h"
#include "quorl-json/writer.h"
#include "quorl-platform/atomic_write.h"
#include "quorl-platform/input_file.h"
#include "quorl-platform/private_folder.h"

namespace quorl {
namespace {

constexpr const char* file_name = "conversations.json";

std::int64_t since_epoch_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::int64_t since_epoch_s(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// Both fields are required, so a message without one of them makes the whole file fail to parse,
// not just that message. The "2 elements" in the record's text is kept in step with this table by
// hand.
constexpr json::Field<Message> message_fields[] = {
    {"role", {}, json::Presence::Required, json::store<&Message::role, json::read_string>},
    {"content", {}, json::Presence::Required, json::store<&Message::content, json::read_string>},
};
constexpr json::Record<Message> message_record{"struct Message", "struct Message with 2 elements",
                                               message_fields, json::ArrayForm::AllFields};

std::expected<Message, json::JsonError> read_message(json::Reader& reader) {
  return json::read_record(reader, message_record);
}

// A new Required entry here would reject every file saved before it existed, and
// load_conversations would then move that file aside and report nothing stored.
constexpr json::Field<Conversation> conversation_fields[] = {
    {"id", {}, json::Presence::Required, json::store<&Conversation::id, json::read_u64>},
    {"title", {}, json::Presence::Required, json::store<&Conversation::title, json::read_string>},
    {"model", {}, json::Presence::Required, json::store<&Conversation::model, json::read_string>},
    {"created", {}, json::Presence::Required, json::store<&Conversation::created, json::read_u64>},
    {"messages",
     {},
     json::Presence::Required,
     json::store<&Conversation::messages, json::read_list<read_message>>},
};
constexpr json::Record<Conversation> conversation_record{
    "struct Conversation", "struct Conversation with 5 elements", conversation_fields,
    json::ArrayForm::AllFields};

// A plain function, so that read_list can take it as its element reader, as it takes read_message
// for the messages.
std::expected<Conversation, json::JsonError> read_conversation(json::Reader& reader) {
  return json::read_record(reader, conversation_record);
}

// A name in the file's folder that nothing uses yet, for a file that could not be read.
std::filesystem::path aside_name(const std::filesystem::path& file) {
  const auto ms = since_epoch_ms(std::chrono::system_clock::now());
  const std::string base = file.filename().string() + ".unreadable-" + std::to_string(ms);
  std::filesystem::path candidate = file.parent_path() / base;
  std::error_code ec;
  // Looks at the name itself without following a link, so a dangling link counts as taken too.
  // With base "conversations.json.unreadable-5000" taken, the next candidates end in "-5000-2" and
  // "-5000-3".
  for (int n = 2; std::filesystem::exists(std::filesystem::symlink_status(candidate, ec)); ++n) {
    candidate = file.parent_path() / (base + "-" + std::to_string(n));
  }
  return candidate;
}

}  // namespace

Conversation Conversation::make(std::string model, std::chrono::system_clock::time_point now) {
  Conversation c;
  // The clamp comes before the cast: a negative count turned into an unsigned number would become
  // a huge id instead of 0.
  c.id = static_cast<std::uint64_t>(std::max<std::int64_t>(since_epoch_ms(now), 0));
  c.title = "New chat";
  c.model = std::move(model);
  c.created = static_cast<std::uint64_t>(std::max<std::int64_t>(since_epoch_s(now), 0));
  return c;
}

std::string time_ago(std::uint64_t created, std::chrono::system_clock::time_point now) {
  const auto clock = static_cast<std::uint64_t>(std::max<std::int64_t>(since_epoch_s(now), 0));
  // Compares before subtracting, because the unsigned difference would wrap round to an enormous
  // age when `created` lies in the future.
  const std::uint64_t age = clock > created ? clock - created : 0;
  // Each limit is the first age of the next unit: 59 gives "just now", 60 gives "1m ago", 3599
  // gives "59m ago" and 7300 gives "2h ago" (7300 / 3600 = 2).
  if (age < 60) return "just now";
  if (age < 3600) return std::to_string(age / 60) + "m ago";
  if (age < 86400) return std::to_string(age / 3600) + "h ago";
  return std::to_string(age / 86400) + "d ago";
}

void remove_conversation(std::vector<Conversation>& conversations, std::uint64_t id) {
  std::erase_if(conversations, [id](const Conversation& c) { return c.id == id; });
}

std::string conversations_json(const std::vector<Conversation>& conversations) {
  // Key names and their order must match the field tables above, or a saved file would not load
  // again.
  json::Writer w(json::Layout::Pretty, 256);
  w.begin_array();
  for (const Conversation& c : conversations) {
    w.begin_object();
    w.key("id");
    w.number(c.id);
    w.key("title");
    w.string(c.title);
    w.key("model");
    w.string(c.model);
    w.key("created");
    w.number(c.created);
    w.key("messages");
    w.begin_array();
    for (const Message& m : c.messages) {
      w.begin_object();
      w.key("role");
      w.string(m.role);
      w.key("content");
      w.string(m.content);
      w.end_object();
    }
    w.end_array();
    w.end_object();
  }
  w.end_array();
  return std::move(w).take();
}

std::expected<std::vector<Conversation>, std::string> parse_conversations(std::string_view text) {
  // Fails as a whole: one bad conversation yields the error and no partial list.
  auto list = json::parse(text, json::read_list<read_conversation>);
  if (!list) return std::unexpected(json::json_error_display(list.error()));
  return std::move(*list);
}

std::expected<void, IoError> save_conversations(const std::vector<Conversation>& conversations,
                                                const std::filesystem::path& data_folder) {
  // The full text is ready in memory before the disk is touched.
  const std::string text = conversations_json(conversations);
  (void)create_private_folder(data_folder);  // a failure shows in the write
  return atomic_write_file(data_folder / file_name, text);
}

std::expected<void, IoError> save_conversations(const std::vector<Conversation>& conversations) {
  return save_conversations(conversations, data_dir());
}

std::optional<std::vector<Conversation>> load_conversations(
    const std::filesystem::path& data_folder) {
  const std::filesystem::path file = data_folder / file_name;
  auto text = read_file_text(file);
  // A failed read and a failed parse both fall through to the code below, which decides whether
  // there is a file to keep.
  if (text) {
    if (auto list = parse_conversations(*text)) return std::move(*list);
  }
  std::error_code ec;
  // Asks about the entry itself rather than a link's target, just as the rename below moves the
  // link and not what it points to. A missing file is the ordinary first run and ends here with
  // nothing to move.
  const auto status = std::filesystem::symlink_status(file, ec);
  if (ec || !std::filesystem::exists(status)) return std::nullopt;
  // The file is there but unusable: keep it under another name, so that no save replaces it.
  std::filesystem::rename(file, aside_name(file), ec);
  return std::nullopt;
}

std::optional<std::vector<Conversation>> load_conversations() {
  return load_conversations(data_dir());
}

}  // namespace quorl
