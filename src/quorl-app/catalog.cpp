#include "quorl-app/catalog.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <optional>

#include "quorl-core/model_name.h"
#include "quorl-json/reader.h"
#include "quorl-json/value.h"
#include "quorl-json/walk.h"
#include "quorl-platform/utf8.h"
#include "quorl-platform/utf8_lossy.h"
#include "quorl-registry/http_client.h"
#include "quorl-registry/runtime.h"
#include "quorl-registry/task_failure.h"
#include "quorl/settings.h"

namespace quorl {
namespace {

constexpr int attempts = 4;
constexpr std::chrono::milliseconds pause_between_attempts{1200};
constexpr std::chrono::seconds attempt_limit{20};
constexpr std::size_t excerpt_characters = 80;

static_assert(model_name_without_tag_limit == 767 && model_name_part_limit == 255 &&
                  catalog_entry_limit == 100'000 && catalog_entries_size_limit == 64 << 20,
              "the bounds' texts name their values");

// Collects one attempt's answer: its status and the body, up to the size limit.
class AnswerSink final : public http::HttpBodySink {
 public:
  bool accept(const http::HttpHead& head) override {
    status = head.status;
    return true;  // the body is read whatever the status
  }
  bool write(const char* data, std::size_t size) override {
    if (body.size() + size > catalog_answer_limit) {
      too_large = true;
      return false;
    }
    try {
      body.append(data, size);
    } catch (const std::bad_alloc&) {
      out_of_memory = true;
      return false;
    }
    return true;
  }

  int status = 0;
  std::string body;
  bool too_large = false;
  bool out_of_memory = false;
};

// The catalogue is read in one pass with the pull reader, keeping only the entries: every value
// is read and checked as a whole-text parse would, and of a key given twice the last counts.
using json::for_each_element;
using json::for_each_member;
using json::read_if_string;

// The entries read so far, and what they may grow to. A bound that is passed stops the reading
// with `refused` set to the catalogue's error text.
struct Building {
  std::vector<std::string> entries;
  std::size_t bytes = 0;  // of every entry's text
  std::optional<std::string> refused;

  json::JsonError refuse(std::string_view why) {
    refused = std::string(why);
    return json::JsonError::custom(*refused);
  }
};

// One element of `data`: its entries are appended.
json::Status read_model(json::Reader& reader, Building& building) {
  std::string name;
  std::optional<std::vector<std::string>> tags;  // the last `tags` when it is an array
  auto read = for_each_member(reader, [&](const std::string& key) -> json::Status {
    if (key == "name") {
      auto text = read_if_string(reader);
      if (!text) return std::unexpected(text.error());
      name = text->value_or(std::string());
      return {};
    }
    if (key == "tags") {
      std::vector<std::string> strings;
      auto listed = for_each_element(reader, [&]() -> json::Status {
        auto tag = read_if_string(reader);
        if (!tag) return std::unexpected(tag.error());
        if (!*tag) return {};
        if ((*tag)->size() > model_name_part_limit) {
          return std::unexpected(building.refuse(catalog_tag_too_long_text));
        }
        // Each tag is an entry: more tags than entries may be are refused while they arrive.
        if (strings.size() >= catalog_entry_limit) {
          return std::unexpected(building.refuse(catalog_too_many_entries_text));
        }
        strings.push_back(std::move(**tag));
        return {};
      });
      if (!listed) return std::unexpected(listed.error());
      tags = *listed ? std::optional(std::move(strings)) : std::nullopt;
      return {};
    }
    return json::pass_value(reader);
  });
  if (!read) return std::unexpected(read.error());
  if (!tags || tags->empty()) return {};
  std::string_view shown = name;
  if (shown.starts_with("library/")) shown.remove_prefix(8);
  if (shown.size() > model_name_without_tag_limit) {
    return std::unexpected(building.refuse(catalog_name_too_long_text));
  }
  if (tags->size() > catalog_entry_limit - building.entries.size()) {
    return std::unexpected(building.refuse(catalog_too_many_entries_text));
  }
  for (std::string& tag : *tags) {
    const std::size_t size = shown.size() + 1 + tag.size();
    if (size > catalog_entries_size_limit - building.bytes) {
      return std::unexpected(building.refuse(catalog_entries_too_large_text));
    }
    building.bytes += size;
    std::string entry;
    entry.reserve(size);
    entry += shown;
    entry += ':';
    entry += tag;
    building.entries.push_back(std::move(entry));
  }
  return {};
}

// The whole answer: the entries of the last `data` array of the top-level object.
json::Status read_catalog(json::Reader& reader, Building& building) {
  auto read = for_each_member(reader, [&](const std::string& key) -> json::Status {
    if (key != "data") return json::pass_value(reader);
    // A later `data` replaces an earlier one.
    building.entries.clear();
    building.bytes = 0;
    auto listed = for_each_element(reader, [&]() { return read_model(reader, building); });
    if (!listed) return std::unexpected(listed.error());
    return {};
  });
  if (!read) return std::unexpected(read.error());
  return {};
}

struct AttemptOutcome {
  std::expected<http::HttpHead, http::HttpError> sent;
  AnswerSink answer;
};

}  // namespace

CatalogResult catalog_from_answer(std::string_view text) {
  try {
    json::Reader reader(text);
    Building building;
    auto read = read_catalog(reader, building);
    if (building.refused) return std::unexpected(std::move(*building.refused));
    std::optional<json::JsonError> failure;
    if (!read) {
      failure = reader.place(std::move(read.error()));
    } else if (auto end = reader.finish(); !end) {
      failure = std::move(end.error());
    }
    if (failure) {
      return std::unexpected("unexpected response (" + json::json_error_display(*failure) +
                             "): " + std::string(utf8_prefix(text, excerpt_characters)));
    }
    // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
    std::stable_sort(building.entries.begin(), building.entries.end());
    return std::move(building.entries);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string(catalog_out_of_memory_text));
  }
}

namespace {

asio::awaitable<CatalogResult> fetch_with_attempts(std::string base_url) {
  http::HttpClientOptions options;
  options.user_agent = "quorl-chat/1.1.1";
  options.total_timeout = std::chrono::milliseconds(attempt_limit);
  auto created = http::HttpClient::create(std::move(options));
  if (!created)
    co_return std::unexpected("http client: " + http::http_error_display(created.error()));
  const http::HttpClientHandle client = std::move(*created);

  http::HttpRequest request;
  request.method = "GET";
  request.url = base_url + "/v1/models";

  std::string last_failure = "no attempt";
  std::optional<std::string> answer_text;
  for (int attempt = 0; attempt < attempts && !answer_text; ++attempt) {
    if (attempt > 0) co_await runtime::sleep_for(pause_between_attempts);
    // The job captures only pointers into this frame, which outlives the wait: GCC 12 mishandles
    // lambdas with owning captures passed straight into a coroutine call.
    const http::HttpClient* sender = client.get();
    const http::HttpRequest* sent_request = &request;
    auto done = co_await runtime::spawn_blocking([sender, sent_request]() {
      auto outcome = std::make_unique<AttemptOutcome>();
      outcome->sent = sender->send(*sent_request, outcome->answer);
      return outcome;
    });
    if (!done) {
      last_failure = "request failed: " + runtime::task_failure_display(done.error());
      continue;
    }
    AttemptOutcome& outcome = **done;
    if (outcome.answer.too_large) co_return std::unexpected(std::string(catalog_too_large_text));
    if (outcome.answer.out_of_memory) {
      co_return std::unexpected(std::string(catalog_out_of_memory_text));
    }
    if (!outcome.sent) {
      const http::HttpError& error = outcome.sent.error();
      const bool in_body =
          error.kind == http::HttpErrorKind::Body || error.kind == http::HttpErrorKind::Decode;
      last_failure = (in_body ? "reading response failed: " : "request failed: ") +
                     http::http_error_display(error);
      continue;
    }
    const int status = outcome.sent->status;
    if (status >= 200 && status <= 299) {
      // A valid answer is taken over as it is, so the text does not need a second copy.
      std::string& body = outcome.answer.body;
      answer_text = is_valid_utf8(body) ? std::move(body) : utf8_lossy(body);
    } else {
      last_failure = "HTTP " + std::to_string(status);
    }
  }
  if (!answer_text) co_return std::unexpected(std::move(last_failure));
  co_return catalog_from_answer(*answer_text);
}

}  // namespace

asio::awaitable<CatalogResult> fetch_catalog(std::string base_url) {
  // Whatever cannot be held ends this fetch, never the thread that runs it.
  try {
    co_return co_await fetch_with_attempts(std::move(base_url));
  } catch (const std::bad_alloc&) {
  }
  co_return std::unexpected(std::string(catalog_out_of_memory_text));
}

asio::awaitable<CatalogResult> fetch_catalog() {
  return fetch_catalog(std::string(settings::marketplace_url));
}

}  // namespace quorl
