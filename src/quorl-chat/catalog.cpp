/*
 * Fetches the marketplace's model list and turns the JSON answer into sorted "name:tag" entries.
 * Each request runs as a blocking job while the coroutine waits; transport failures and statuses
 * outside 2xx are tried again after a pause. The first successful body goes to the parser, whose
 * verdict is final: an unreadable answer is not requested again. When the attempts run out, the
 * caller gets the failure of the last one.
 */
#include "quorl-chat/catalog.h"

#include <algorithm>
#include <chrono>
#include <optional>

#include "quorl-json/value.h"
#include "quorl-platform/utf8_lossy.h"
#include "quorl-registry/http_client.h"
#include "quorl-registry/runtime.h"
#include "quorl-registry/task_failure.h"
#include "quorl/settings.h"

namespace quorl {
namespace {

// Four attempts have three pauses between them, so a server that lets each attempt time out costs
// about 4 * 20 + 3 * 1.2 = 83.6 seconds.
constexpr int attempts = 4;
constexpr std::chrono::milliseconds pause_between_attempts{1200};
constexpr std::chrono::seconds attempt_limit{20};
constexpr std::size_t excerpt_characters = 80;

// The first `count` characters of a valid UTF-8 text.
std::string_view first_characters(std::string_view text, std::size_t count) {
  // Each round steps over one lead byte and then its continuation bytes (10xxxxxx), so the cut
  // never splits a character: for "aé", a count of 1 gives 1 byte and a count of 2 gives all 3.
  std::size_t end = 0;
  for (std::size_t n = 0; n < count && end < text.size(); ++n) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
  }
  return text.substr(0, end);
}

// Collects one attempt's answer: its status and the body, up to the size limit.
class AnswerSink final : public http::HttpBodySink {
 public:
  bool accept(const http::HttpHead& head) override {
    status = head.status;
    return true;  // the body is read whatever the status
  }
  bool write(const char* data, std::size_t size) override {
    // Tested before appending, so the body never grows past the limit, while one of exactly that
    // size is still accepted. The flag lets the caller tell this stop from a transport failure.
    if (body.size() + size > catalog_answer_limit) {
      too_large = true;
      return false;
    }
    body.append(data, size);
    return true;
  }

  int status = 0;
  std::string body;
  bool too_large = false;
};

// Keeps the sink beside the result of the send that fills it, so both come back from the job
// together.
struct AttemptOutcome {
  std::expected<http::HttpHead, http::HttpError> sent;
  AnswerSink answer;
};

}  // namespace

CatalogResult catalog_from_answer(std::string_view text) {
  auto parsed = json::parse_value(text);
  if (!parsed) {
    return std::unexpected("unexpected response (" + json::json_error_display(parsed.error()) +
                           "): " + std::string(first_characters(text, excerpt_characters)));
  }
  std::vector<std::string> entries;
  const json::Value* data = parsed->find("data");
  // When "data" is missing or is not an array, the result is an empty catalogue rather than an
  // error.
  if (const json::Value::Array* models = data ? data->as_array() : nullptr) {
    for (const json::Value& model : *models) {
      const json::Value* name_value = model.find("name");
      const std::string* name_text = name_value ? name_value->as_string() : nullptr;
      std::string_view name = name_text ? std::string_view(*name_text) : std::string_view();
      // The prefix is 8 characters long: "library/foo" with the tag "8b" becomes "foo:8b". Other
      // prefixes stay in the entry.
      if (name.starts_with("library/")) name.remove_prefix(8);
      const json::Value* tags_value = model.find("tags");
      const json::Value::Array* tags = tags_value ? tags_value->as_array() : nullptr;
      if (!tags) continue;
      for (const json::Value& tag : *tags) {
        if (const std::string* tag_text = tag.as_string()) {
          std::string entry(name);
          entry += ':';
          entry += *tag_text;
          entries.push_back(std::move(entry));
        }
      }
    }
  }
  // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp).
  std::stable_sort(entries.begin(), entries.end());
  return entries;
}

asio::awaitable<CatalogResult> fetch_catalog(std::string base_url) {
  http::HttpClientOptions options;
  options.user_agent = "quorl-chat/1.1.1";
  // This bounds a single send, not the whole series of attempts.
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
    // Here the job itself gave no outcome, so there is nothing to dereference; it uses up an
    // attempt like a failed request.
    if (!done) {
      last_failure = "request failed: " + runtime::task_failure_display(done.error());
      continue;
    }
    AttemptOutcome& outcome = **done;
    // Must come before the check of the send result: the sink's refusal may surface there as an
    // error, which would be retried although a repeat is likely to be just as large.
    if (outcome.answer.too_large) co_return std::unexpected(std::string(catalog_too_large_text));
    if (!outcome.sent) {
      const http::HttpError& error = outcome.sent.error();
      // Body and decode errors arise while the answer is being read, so they are worded
      // differently from a request that got no answer.
      const bool in_body =
          error.kind == http::HttpErrorKind::Body || error.kind == http::HttpErrorKind::Decode;
      last_failure = (in_body ? "reading response failed: " : "request failed: ") +
                     http::http_error_display(error);
      continue;
    }
    const int status = outcome.sent->status;
    if (status >= 200 && status <= 299) {
      // Invalid bytes are replaced here because the excerpt in a parse error relies on valid
      // UTF-8. Setting the text also ends the loop.
      answer_text = utf8_lossy(outcome.answer.body);
    } else {
      // A 404 is retried just like a 503; the status does not decide whether another attempt is
      // made.
      last_failure = "HTTP " + std::to_string(status);
    }
  }
  if (!answer_text) co_return std::unexpected(std::move(last_failure));
  co_return catalog_from_answer(*answer_text);
}

asio::awaitable<CatalogResult> fetch_catalog() {
  return fetch_catalog(std::string(settings::marketplace_url));
}

}  // namespace quorl
