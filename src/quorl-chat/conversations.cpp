/*
 * Creates, dates and removes conversation records by the system clock; an id counts milliseconds
 * since the epoch, while `created` counts seconds, the unit that time_ago works in.
 */
#include "quorl-chat/conversations.h"

#include <algorithm>

#include "quorl-chat/data_dir.h"

namespace quorl {
namespace {

constexpr const char* file_name = "conversations.json";

std::int64_t since_epoch_ms(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::int64_t since_epoch_s(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

}  // namespace

Conversation Conversation::make(std::string model, std::chrono::system_clock::time_point now) {
  Conversation c;
  // A clock set before the epoch gives a negative count, which the cast would turn into a huge
  // number; it becomes 0 instead.
  c.id = static_cast<std::uint64_t>(std::max<std::int64_t>(since_epoch_ms(now), 0));
  c.title = "New chat";
  c.model = std::move(model);
  c.created = static_cast<std::uint64_t>(std::max<std::int64_t>(since_epoch_s(now), 0));
  return c;
}

std::string time_ago(std::uint64_t created, std::chrono::system_clock::time_point now) {
  const auto clock = static_cast<std::uint64_t>(std::max<std::int64_t>(since_epoch_s(now), 0));
  // A creation time ahead of the clock counts as age 0, as the unsigned subtraction would wrap.
  const std::uint64_t age = clock > created ? clock - created : 0;
  if (age < 60) return "just now";
  if (age < 3600) return std::to_string(age / 60) + "m ago";
  // Division rounds down: 7199 seconds give "1h ago".
  if (age < 86400) return std::to_string(age / 3600) + "h ago";
  return std::to_string(age / 86400) + "d ago";
}

void remove_conversation(std::vector<Conversation>& conversations, std::uint64_t id) {
  std::erase_if(conversations, [id](const Conversation& c) { return c.id == id; });
}

}  // namespace quorl
