/*
 * Sends HTTP requests through libcurl and streams each answer to a sink. send() follows redirects
 * itself, with a new easy handle and a new Exchange for each hop, so that it can check the target
 * and drop headers in between. The callbacks report through the Exchange: on_header parses the
 * head and offers it to the sink, on_body passes the body on, on_progress ends stalled transfers,
 * and send() turns the flags they leave into a result. fetch() runs send() with a sink that keeps
 * the body in memory.
 */
#include "quorl-registry/http_client.h"
#include "quorl-platform/system_certificates.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <exception>
#include <mutex>

namespace quorl::http {

namespace {

constexpr int kMaxRedirects = 10;
constexpr long kReceiveBufferSize = 512L * 1024L;

// The sizes are compared first because std::equal takes no end for b. The casts keep std::tolower
// defined for bytes above 0x7F.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// A header value or name that could end the header line early would let the caller's text inject
// headers of its own.
bool breaks_header_line(std::string_view text) {
  // The explicit length keeps the NUL in the set; without it the literal would end before the NUL.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool init_curl() {
  static std::once_flag once;
  static bool ok = false;
  // Concurrent first callers wait for the one initialisation and share its outcome; a failure
  // stays for the life of the process.
  std::call_once(once, [] { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
  return ok;
}

struct CurlUrlDeleter {
  void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
struct CurlEasyDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct CurlListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using UrlHandle = std::unique_ptr<CURLU, CurlUrlDeleter>;
using EasyHandle = std::unique_ptr<CURL, CurlEasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, CurlListDeleter>;

// A part that libcurl cannot give comes back empty, which parse_url refuses for the whole URL and
// for the host. libcurl allocates the text, so curl_free must release it.
std::string url_part(CURLU* handle, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  std::string result;
  if (curl_url_get(handle, part, &text, flags) == CURLUE_OK && text != nullptr) {
    result = text;
  }
  curl_free(text);
  return result;
}

struct ParsedUrl {
  std::string text;  // normalised, with unsafe characters percent-encoded
  std::string scheme;
  std::string origin;  // scheme://host:port, the host in lower case
};

// An absolute URL must give its host after "scheme://", and a reference that keeps the base's
// scheme ("//host/path") after its "//". libcurl also takes one or three slashes there
// ("http:///x" and "///x" as the host x), which would send a request to a host the text never
// named.
bool names_host_after_scheme(std::string_view url) {
  // The run of scheme characters counts as a scheme only if it starts with a letter and a colon
  // follows. In "a/b:c" the run stops at the slash, so the text is a path reference.
  std::size_t end = 0;
  while (end < url.size() && (std::isalnum(static_cast<unsigned char>(url[end])) != 0 ||
                              url[end] == '+' || url[end] == '-' || url[end] == '.')) {
    ++end;
  }
  const bool has_scheme = end > 0 && end < url.size() && url[end] == ':' &&
                          std::isalpha(static_cast<unsigned char>(url[0])) != 0;
  if (!has_scheme) {
    // A path reference, or text libcurl refuses itself; a network-path one must name its host.
    return !url.starts_with("//") || (url.size() > 2 && url[2] != '/');
  }
  std::string_view rest = url.substr(end + 1);
  return rest.starts_with("//") && rest.size() > 2 && rest[2] != '/';
}

// Parses an absolute URL, or a reference relative to base when base is given.
std::optional<ParsedUrl> parse_url(const std::string& url, const std::string* base = nullptr) {
  if (!names_host_after_scheme(url)) {
    return std::nullopt;
  }
  UrlHandle handle(curl_url());
  if (!handle) {
    return std::nullopt;
  }
  if (base != nullptr &&
      curl_url_set(handle.get(), CURLUPART_URL, base->c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  if (curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), CURLU_URLENCODE) != CURLUE_OK) {
    return std::nullopt;
  }
  ParsedUrl parsed;
  parsed.text = url_part(handle.get(), CURLUPART_URL);
  parsed.scheme = url_part(handle.get(), CURLUPART_SCHEME);
  std::string host = url_part(handle.get(), CURLUPART_HOST);
  if (parsed.text.empty() || host.empty()) {
    return std::nullopt;
  }
  std::transform(parsed.scheme.begin(), parsed.scheme.end(), parsed.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  parsed.origin = parsed.scheme + "://" + host + ":" +
                  url_part(handle.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
  return parsed;
}

bool is_web_scheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// Other 3xx answers, such as 304, are not followed and reach the sink as final answers.
bool is_redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

using Clock = std::chrono::steady_clock;

// Bytes moved (both ways) by a point in time.
struct Moved {
  Clock::time_point at;
  curl_off_t bytes = 0;
};

// State of one request/answer exchange (one hop of a redirect chain), shared with the callbacks.
struct Exchange {
  std::chrono::milliseconds silence_limit{0};
  // Set at the start of the hop, by each header line and by each change of the byte counters; the
  // silence limit counts from here.
  Clock::time_point last_activity;
  curl_off_t last_down = 0;
  curl_off_t last_up = 0;
  std::uint64_t low_speed_limit = 0;  // bytes per second; 0: none
  std::chrono::milliseconds low_speed_window{0};
  std::deque<Moved> moved;  // a sample every 1/32 window, back to one at least a window old
  HttpBodySink* sink = nullptr;
  std::string url;
  // Emptied and refilled at each status line, so it ends up holding the last head received.
  HttpHead head;
  bool head_delivered = false;  // the final head went to the sink
  bool redirect = false;        // the answer is a redirect to follow
  bool body_declined = false;   // the sink did not want the body
  bool sink_failed = false;     // the sink refused a piece of the body
  // An exception must not unwind through libcurl's C code, so the callbacks park it here and
  // send() rethrows it.
  std::exception_ptr fault;     // an exception thrown by the sink
};

// Reads up to three digits after the first space: "HTTP/1.1 404 Not Found" gives 404. Without a
// space, or with another character among them, the result is 0, which on_header passes over like
// an interim answer.
int parse_status_line(std::string_view line) {
  std::size_t space = line.find(' ');
  if (space == std::string_view::npos) {
    return 0;
  }
  int status = 0;
  for (std::size_t i = space + 1; i < line.size() && i < space + 4; ++i) {
    if (line[i] < '0' || line[i] > '9') {
      return 0;
    }
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return text;
}

// Whether the bytes moved during the last whole window fall short of the low-speed limit.
bool trickling(Exchange& exchange, Clock::time_point now, curl_off_t bytes) {
  if (exchange.low_speed_limit == 0 || exchange.low_speed_window.count() <= 0) {
    return false;
  }
  std::deque<Moved>& moved = exchange.moved;
  // A window of 32 s is sampled once a second, which bounds the queue. The floor of 1 ms matters
  // for windows under 32 ms, where the division gives 0 and each call would add a sample.
  const auto step = std::max(exchange.low_speed_window / 32, std::chrono::milliseconds(1));
  if (moved.empty() || now - moved.back().at >= step) {
    moved.push_back({now, bytes});
  }
  const Clock::time_point window_start = now - exchange.low_speed_window;
  // The front goes only when the sample after it is also at least a window old. The front is then
  // the newest sample that still spans a whole window.
  while (moved.size() >= 2 && moved[1].at <= window_start) {
    moved.pop_front();
  }
  if (moved.front().at > window_start) {
    return false;  // not a whole window yet
  }
  // Measures from the front sample's real age, which can exceed the window: at a limit of 1000
  // bytes per second and an age of 10.5 s, fewer than 10500 bytes is too slow.
  const auto elapsed = std::chrono::duration<double>(now - moved.front().at).count();
  return static_cast<double>(bytes - moved.front().bytes) <
         static_cast<double>(exchange.low_speed_limit) * elapsed;
}

// Ends the transfer when nothing has moved for longer than the silence limit, or too little over
// the low-speed window. libcurl calls this at least once a second, also while the connection is
// idle.
int on_progress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* exchange = static_cast<Exchange*>(user);
  Clock::time_point now = Clock::now();
  // Tested before the silence check, because a few bytes now and then count as activity there and
  // would keep a very slow transfer alive.
  if (trickling(*exchange, now, down + up)) {
    return 1;
  }
  if (down != exchange->last_down || up != exchange->last_up) {
    exchange->last_down = down;
    exchange->last_up = up;
    exchange->last_activity = now;
    return 0;
  }
  // A nonzero result makes libcurl abort the transfer.
  return now - exchange->last_activity > exchange->silence_limit ? 1 : 0;
}

// libcurl calls this for each header line, through interim answers, the final head and trailers.
// Any result other than the length ends the transfer, so each early end first sets the flag that
// tells send() the reason.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t length = size * count;
  exchange->last_activity = Clock::now();
  if (exchange->head_delivered) {
    return length;  // trailers after a chunked body
  }
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
    line.remove_suffix(1);
  }
  HttpHead& head = exchange->head;
  if (line.starts_with("HTTP/")) {
    head.status = parse_status_line(line);
    // Headers of an earlier interim answer must not mix with those of the next head.
    head.headers.clear();
    return length;
  }
  if (!line.empty()) {
    // A line that starts with a blank continues the value before it and is joined to it with one
    // space.
    if ((line.front() == ' ' || line.front() == '\t') && !head.headers.empty()) {
      head.headers.back().second += ' ';
      head.headers.back().second += trim_blanks(line);
      return length;
    }
    std::size_t colon = line.find(':');
    // A line without a colon is dropped.
    if (colon != std::string_view::npos) {
      head.headers.emplace_back(std::string(trim_blanks(line.substr(0, colon))),
                                std::string(trim_blanks(line.substr(colon + 1))));
    }
    return length;
  }
  // The blank line that ends a head.
  if (head.status < 200) {
    return length;  // an interim answer; the final one follows
  }
  // Without a Location header there is nothing to follow, so such an answer goes to the sink as
  // the final one.
  if (is_redirect_status(head.status) && head.header("location") != nullptr) {
    exchange->redirect = true;
    return 0;  // the body of a redirect is not read
  }
  // The URL of this hop, so after redirects the caller sees where the answer came from.
  head.url = exchange->url;
  // Set before the sink is asked, because send() looks at body_declined only for a delivered head.
  // Since a hop with a delivered head is the last one, accept() runs at most once per send().
  exchange->head_delivered = true;
  try {
    if (!exchange->sink->accept(head)) {
      exchange->body_declined = true;
      return 0;
    }
  } catch (...) {
    exchange->fault = std::current_exception();
    return 0;
  }
  return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* exchange = static_cast<Exchange*>(user);
  std::size_t length = size * count;
  if (length == 0 || !exchange->head_delivered) {
    return length;
  }
  try {
    if (exchange->sink->write(data, length)) {
      return length;
    }
    exchange->sink_failed = true;
  } catch (...) {
    exchange->fault = std::current_exception();
  }
  // Makes libcurl fail the transfer; send() then rethrows the fault or reports an error for the
  // body.
  return CURL_WRITEFUNC_ERROR;
}

// Keeps a body in memory, up to a limit on its decoded size.
class CollectingSink final : public HttpBodySink {
 public:
  CollectingSink(const std::function<bool(int)>& read_body, std::size_t limit)
      : read_body_(read_body), limit_(limit) {}

  bool accept(const HttpHead& head) override {
    head_ = head;
    // An empty predicate means that the body is read whatever the status.
    reading_ = !read_body_ || read_body_(head.status);
    return reading_;
  }
  bool write(const char* data, std::size_t size) override {
    // Compares with the room left, which cannot overflow as a sum could; body_ never exceeds
    // limit_, so the subtraction cannot wrap. With a limit of 10 and 7 bytes held, 3 more fit and
    // 4 do not.
    if (size > limit_ - body_.size()) {
      too_large_ = true;
      return false;
    }
    body_.append(data, size);
    return true;
  }

  const std::optional<HttpHead>& head() const { return head_; }
  std::string& body() { return body_; }
  bool too_large() const { return too_large_; }

 private:
  // Held by reference, so the predicate must outlive the sink; in fetch() it is the caller's
  // argument and does.
  const std::function<bool(int)>& read_body_;
  const std::size_t limit_;
  bool too_large_ = false;
  std::optional<HttpHead> head_;
  bool reading_ = false;
  std::string body_;
};

HttpError error_at(HttpErrorKind kind, const std::string& url) { return HttpError{kind, url}; }

}  // namespace

// The first match in the order received wins, and null means none. The pointer leads into headers
// and is valid only while that list is unchanged.
const std::string* HttpHead::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (ascii_iequal(key, name)) {
      return &value;
    }
  }
  return nullptr;
}

std::expected<std::shared_ptr<const HttpClient>, HttpError> HttpClient::create(
    HttpClientOptions options) {
  if (!init_curl()) {
    return std::unexpected(HttpError{HttpErrorKind::Builder, std::nullopt});
  }
  // A trial handle, freed on return, lets creation fail here if libcurl cannot provide one.
  EasyHandle probe(curl_easy_init());
  if (!probe) {
    return std::unexpected(HttpError{HttpErrorKind::Builder, std::nullopt});
  }
  if (options.user_agent && breaks_header_line(*options.user_agent)) {
    return std::unexpected(HttpError{HttpErrorKind::Builder, std::nullopt});
  }
  // The proxy settings are taken from the environment once per client, not per request.
  return std::shared_ptr<const HttpClient>(
      new HttpClient(std::move(options), ProxySettings::from_environment()));
}

// Runs hops until one gives a final answer or an error. The error kind tells the stage: Builder
// when a request cannot be set up, Redirect when a target cannot be followed, Request when no
// final head arrived or the time ran out between hops, and Body or Decode after the sink has seen
// the head. An exception from the sink passes through to the caller.
std::expected<HttpHead, HttpError> HttpClient::send(const HttpRequest& request,
                                                    HttpBodySink& sink) const {
  std::optional<ParsedUrl> target = parse_url(request.url);
  if (!target) {
    return std::unexpected(HttpError{HttpErrorKind::Builder, std::nullopt});
  }
  if (!is_web_scheme(target->scheme)) {
    return std::unexpected(error_at(HttpErrorKind::Builder, target->text));
  }
  for (const HttpHeader& header : request.headers) {
    // A colon inside the name would shift the split between name and value.
    if (header.name.empty() || breaks_header_line(header.name) ||
        header.name.find(':') != std::string::npos || breaks_header_line(header.value)) {
      return std::unexpected(error_at(HttpErrorKind::Builder, target->text));
    }
  }

  const std::string original_origin = target->origin;
  // Copies, because a redirect may change the method and drop the body or some headers for the
  // hops that follow.
  std::string method = request.method;
  std::optional<std::string> body = request.body;
  std::vector<HttpHeader> headers = request.headers;
  bool origin_changed = false;

  // One deadline covers the whole chain: with 30 s in total and 12 s used, the next hop gets 18 s.
  std::optional<Clock::time_point> deadline;
  if (options_.total_timeout) {
    deadline = Clock::now() + *options_.total_timeout;
  }

  for (int redirects = 0;; ++redirects) {
    EasyHandle easy(curl_easy_init());
    if (!easy) {
      return std::unexpected(error_at(HttpErrorKind::Builder, target->text));
    }
    CURL* curl = easy.get();
    Exchange exchange;
    exchange.sink = &sink;
    exchange.url = target->text;

    curl_easy_setopt(curl, CURLOPT_URL, target->text.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its timeouts, which does not suit a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Each redirect must come back to this loop for the scheme, limit and origin checks below.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    // libcurl decodes these itself, so the sink receives decoded bytes.
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // At least 1 ms, because libcurl takes 0 as its own default timeout.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(std::max<long long>(1, options_.connect_timeout.count())));
    exchange.silence_limit = options_.silence_timeout;
    exchange.last_activity = Clock::now();
    exchange.low_speed_limit = options_.low_speed_limit;
    exchange.low_speed_window = options_.low_speed_window;
    // The first sample, so the low-speed window starts with the hop and includes the time spent
    // connecting.
    exchange.moved.push_back({exchange.last_activity, 0});
    // libcurl calls the progress function only when this is 0.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &exchange);
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now());
      // A remainder below 1 ms is cut to 0, which libcurl would take as no timeout at all, so it
      // counts as expired.
      if (left.count() <= 0) {
        return std::unexpected(error_at(HttpErrorKind::Request, target->text));
      }
      curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
    }
    // Server certificates are checked against the authorities the system trusts; curl's OpenSSL
    // backend reads Windows' certificate store only when asked.
    if constexpr (trusted_authorities_in_system_store) {
      curl_easy_setopt(curl, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    }
    // Setting the proxy options explicitly keeps libcurl from consulting the proxy variables of
    // the environment on its own.
    std::string proxy = proxies_.proxy_for(target->scheme);
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());  // "" goes direct
    curl_easy_setopt(curl, CURLOPT_NOPROXY, proxies_.no_proxy.c_str());
    // Otherwise on_header would also get a proxy's answer to CONNECT and take its head for the
    // server's.
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (options_.user_agent) {
      curl_easy_setopt(curl, CURLOPT_USERAGENT, options_.user_agent->c_str());
    }

    // libcurl keeps only a pointer to the list, so it must live until the transfer has ended.
    HeaderList list;
    auto add_header = [&list](const std::string& line) {
      // On failure the old list is intact and still owned by list. On success the returned head is
      // usually the same pointer, so list must release it before the reset, which would otherwise
      // free the list it is about to hold.
      curl_slist* head = curl_slist_append(list.get(), line.c_str());
      if (head == nullptr) {
        return false;
      }
      (void)list.release();
      list.reset(head);
      return true;
    };
    for (const HttpHeader& header : headers) {
      // curl sends a header with an empty value only in its "Name;" form.
      if (!add_header(header.value.empty() ? header.name + ";"
                                           : header.name + ": " + header.value)) {
        return std::unexpected(error_at(HttpErrorKind::Builder, target->text));
      }
    }
    // The empty form removes the Expect header that libcurl may add for larger bodies, and with it
    // the wait for a 100 answer.
    if (body && !add_header("Expect:")) {
      return std::unexpected(error_at(HttpErrorKind::Builder, target->text));
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());

    if (method == "GET") {
      curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else if (method == "HEAD") {
      // With HEAD sent as a mere custom method, libcurl would wait for a body that never comes.
      curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    } else if (method != "POST") {
      curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    if (body) {
      // The explicit size lets the body contain NUL bytes. libcurl does not copy the data, so body
      // must stay unchanged until the transfer has ended.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    } else if (method == "POST") {
      // The empty fields are what makes this a POST; without them libcurl would send a GET.
      curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
      curl_easy_setopt(curl, CURLOPT_POSTFIELDS, "");
    }

    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &exchange);

    CURLcode rc = curl_easy_perform(curl);
    // Checked first, since the code in rc is then only a consequence of the sink's exception.
    if (exchange.fault) {
      std::rethrow_exception(exchange.fault);
    }

    // Checked before rc, which reports a write error here because on_header ended the transfer on
    // purpose.
    if (exchange.redirect) {
      const std::string* location = exchange.head.header("location");
      // The pointer is not null, because on_header sets redirect only when a Location header is
      // present. A relative target is resolved against the URL of this hop.
      std::optional<ParsedUrl> next = parse_url(*location, &target->text);
      if (!next) {
        return std::unexpected(error_at(HttpErrorKind::Redirect, target->text));
      }
      // redirects counts those already followed, so at 10 the test 10 + 1 > 10 refuses the
      // eleventh.
      if (!is_web_scheme(next->scheme) || redirects + 1 > kMaxRedirects) {
        return std::unexpected(error_at(HttpErrorKind::Redirect, next->text));
      }
      int status = exchange.head.status;
      // A 303 turns any method but HEAD into GET, while 301 and 302 do so only for POST; 307 and
      // 308 repeat the method and body. The headers that describe the body must go with it.
      if ((status == 303 && method != "HEAD") ||
          ((status == 301 || status == 302) && method == "POST")) {
        method = "GET";
        body.reset();
        std::erase_if(headers, [](const HttpHeader& header) {
          return ascii_iequal(header.name, "content-type") ||
                 ascii_iequal(header.name, "content-length") ||
                 ascii_iequal(header.name, "transfer-encoding");
        });
      }
      // Going from http to https on the same host also counts as a change, since the origin
      // includes scheme and port.
      if (!origin_changed && next->origin != original_origin) {
        origin_changed = true;
        // Credentials stay with the origin they were meant for, also if the chain returns to it.
        std::erase_if(headers, [](const HttpHeader& header) {
          return header.sensitive || ascii_iequal(header.name, "authorization") ||
                 ascii_iequal(header.name, "cookie") ||
                 ascii_iequal(header.name, "proxy-authorization");
        });
      }
      target = std::move(next);
      continue;
    }

    if (exchange.head_delivered) {
      // Declining the body makes libcurl report a write error, yet the caller has what it asked
      // for, so the head is returned as a success.
      if (rc == CURLE_OK || exchange.body_declined) {
        return std::move(exchange.head);
      }
      if (rc == CURLE_BAD_CONTENT_ENCODING) {
        return std::unexpected(error_at(HttpErrorKind::Decode, target->text));
      }
      // Covers a lost connection, a timeout and a sink that refused a piece.
      return std::unexpected(error_at(HttpErrorKind::Body, target->text));
    }
    return std::unexpected(error_at(HttpErrorKind::Request, target->text));
  }
}

// Fails as a whole only when no final head arrived. If reading the body fails later, the answer
// still carries the head, with the error in place of the body, so the caller can act on the
// status.
std::expected<HttpAnswer, HttpError> HttpClient::fetch(
    const HttpRequest& request, const std::function<bool(int status)>& read_body) const {
  CollectingSink sink(read_body, options_.answer_limit);
  std::expected<HttpHead, HttpError> head = send(request, sink);
  if (head) {
    return HttpAnswer{std::move(*head), std::move(sink.body())};
  }
  if (sink.head()) {
    // The head arrived; only reading its body failed.
    HttpError error = head.error();
    // send() sees only a refused piece and reports the Body kind; the sink knows that the limit
    // was the reason.
    if (sink.too_large()) {
      error.kind = HttpErrorKind::TooLarge;
    }
    return HttpAnswer{*sink.head(), std::unexpected(std::move(error))};
  }
  return std::unexpected(head.error());
}

}  // namespace quorl::http
