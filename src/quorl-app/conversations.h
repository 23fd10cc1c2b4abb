// Conversations, their file conversations.json in the data folder, and the small operations the
// window uses on them.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorl-platform/io_error.h"

namespace quorl {

// One turn: role "user" or "assistant" (any other text is kept as it is), and its text.
struct Message {
  std::string role;
  std::string content;

  bool operator==(const Message&) const = default;
};

struct Conversation {
  std::uint64_t id = 0;       // creation time in milliseconds since the Unix epoch
  std::string title;          // "New chat" until the first message names it
  std::string model;          // the model reference it uses; empty for none
  std::uint64_t created = 0;  // creation time in seconds since the Unix epoch
  std::vector<Message> messages;

  // A new conversation titled "New chat" with `model` and no messages, made at `now`
  // (id and created are 0 for a time before the epoch).
  static Conversation make(std::string model, std::chrono::system_clock::time_point now =
                                                  std::chrono::system_clock::now());

  bool operator==(const Conversation&) const = default;
};

// The age of `created` (seconds since the epoch) at `now`: "just now" under a minute, else
// "{}m ago", "{}h ago" or "{}d ago", rounded down. A future time or a clock before the epoch
// counts as age 0.
std::string time_ago(std::uint64_t created,
                     std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Removes every conversation with `id`; the others keep their order.
void remove_conversation(std::vector<Conversation>& conversations, std::uint64_t id);

// The exact text of conversations.json for `conversations`: a JSON array pretty-printed with a
// two-space indent, keys in field order, no line break at the end.
std::string conversations_json(const std::vector<Conversation>& conversations);

// Reads the text of a conversations file strictly: one array of conversations, each an object
// (every field required, no key twice, other keys skipped) or an array of its five values;
// `id` and `created` non-negative integers. The error text is the JSON reader's.
std::expected<std::vector<Conversation>, std::string> parse_conversations(std::string_view text);

// Writes the whole list to data_dir()/"conversations.json" (or `data_folder`), creating the
// folder when needed. The new file replaces the old one only once it is complete and flushed, so
// a failed save leaves the previous file intact; its error (a full disk, a file that another
// program holds open on Windows) goes back to the caller, who shows it: the list in memory stays
// as it is, and the next save writes it whole again.
std::expected<void, IoError> save_conversations(const std::vector<Conversation>& conversations);
std::expected<void, IoError> save_conversations(const std::vector<Conversation>& conversations,
                                                const std::filesystem::path& data_folder);

// Reads data_dir()/"conversations.json" (or the file in `data_folder`). Nothing when the file is
// missing, unreadable, not UTF-8 or invalid. A file that exists but cannot be read is first moved
// aside in the same folder as "conversations.json.unreadable-<milliseconds>" (with "-2", "-3"…
// added when that name is taken), so that the next save cannot overwrite it.
std::optional<std::vector<Conversation>> load_conversations();
std::optional<std::vector<Conversation>> load_conversations(
    const std::filesystem::path& data_folder);

}  // namespace quorl
