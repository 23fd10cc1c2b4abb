// The HTTP/1.1 client of the program, on libcurl: TLS against the system's certificates, gzip and
// deflate decoding, redirects (http and https only, at most 10 in a row), proxies from the
// environment, time limits on connecting, on silence and on a trickle within an answer, and a size
// limit on the answers it collects.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quorl-registry/http_error.h"
#include "quorl-registry/proxy_settings.h"

namespace quorl::http {

// How long connecting may take, and how long an answer may stay silent (no byte arriving, the
// wait for the answer head included) before the request ends with an error. Neither limits the
// length of a whole transfer.
inline constexpr std::chrono::milliseconds default_connect_timeout{30'000};
inline constexpr std::chrono::milliseconds default_silence_timeout{60'000};

// A transfer that moves fewer bytes than this rate over a whole window ends like a silent one: a
// trickle keeps no request alive. Far below any real network.
inline constexpr std::uint64_t default_low_speed_limit = 1024;  // bytes per second
inline constexpr std::chrono::milliseconds default_low_speed_window{60'000};

// The most bytes of an answer body that fetch() holds, counted after gzip or deflate decoding.
// Marketplace answers are a few KiB.
inline constexpr std::size_t default_answer_limit = std::size_t{4} << 20;

struct HttpClientOptions {
  std::optional<std::string> user_agent;  // no user agent header when absent
  // A limit on the whole request, every redirect and the whole body included; none when absent.
  std::optional<std::chrono::milliseconds> total_timeout;
  std::chrono::milliseconds connect_timeout = default_connect_timeout;
  // Checked at least once a second, so a silence is noticed within about a second of the limit.
  std::chrono::milliseconds silence_timeout = default_silence_timeout;
  // Bytes per second averaged over the window, counted from the start of each request; 0 turns
  // the limit off. Checked like the silence.
  std::uint64_t low_speed_limit = default_low_speed_limit;
  std::chrono::milliseconds low_speed_window = default_low_speed_window;
  // fetch() ends an answer whose decoded body would pass this with a TooLarge error.
  std::size_t answer_limit = default_answer_limit;
};

struct HttpHeader {
  std::string name;
  std::string value;
  // A sensitive header (credentials) is never sent on after a redirect to another origin.
  bool sensitive = false;
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;
  std::optional<std::string> body;
};

// The head of the final answer (the one no redirect was followed from).
struct HttpHead {
  int status = 0;
  std::string url;  // the URL that gave this answer
  std::vector<std::pair<std::string, std::string>> headers;

  // The first header of that name (compared without regard to ASCII case), or nullptr.
  const std::string* header(std::string_view name) const;
};

// Receives an answer: first its head, then its decoded body piece by piece. Both calls run on
// the thread that called HttpClient::send; an exception thrown by either ends the transfer and
// leaves send as it was thrown.
class HttpBodySink {
 public:
  virtual ~HttpBodySink() = default;
  // False leaves the body unread: the transfer ends there and send gives the head.
  virtual bool accept(const HttpHead& head) = 0;
  // False ends the transfer; send then fails with a body error.
  virtual bool write(const char* data, std::size_t size) = 0;
};

// An answer whose head arrived; the body, or the error that stopped reading it (empty when the
// body was not asked for).
struct HttpAnswer {
  HttpHead head;
  std::expected<std::string, HttpError> body;
};

class HttpClient {
 public:
  // Fails with a builder error when libcurl cannot be set up or an option is unusable.
  static std::expected<std::shared_ptr<const HttpClient>, HttpError> create(
      HttpClientOptions options = {});

  // Sends the request and streams the answer into the sink. Errors before the final head are
  // Builder, Request or Redirect errors; errors while reading the body are Body or Decode errors.
  std::expected<HttpHead, HttpError> send(const HttpRequest& request, HttpBodySink& sink) const;

  // Sends the request and reads the whole body when read_body(status) says so (always when it is
  // empty). A body longer than the options' answer_limit is not kept: its transfer ends there and
  // the answer's body is a TooLarge error.
  std::expected<HttpAnswer, HttpError> fetch(
      const HttpRequest& request, const std::function<bool(int status)>& read_body = {}) const;

  const HttpClientOptions& options() const { return options_; }

 private:
  HttpClient(HttpClientOptions options, ProxySettings proxies)
      : options_(std::move(options)), proxies_(std::move(proxies)) {}

  HttpClientOptions options_;
  ProxySettings proxies_;
};

using HttpClientHandle = std::shared_ptr<const HttpClient>;

}  // namespace quorl::http
