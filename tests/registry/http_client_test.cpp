/*
 * Runs the HTTP client against servers on this machine and checks its answers, error texts, limits
 * and proxy choice. Most tests register handlers that record what arrived or misbehave on purpose,
 * then fetch and compare. A fetch can fail at two levels: the outer result when no usable answer
 * head came, the body inside it when the head came but the body failed. Handlers run on the
 * server's side and write to locals of the test, which are read once the fetch has returned.
 */
#include "quorl-registry/http_client.h"

#include <gtest/gtest.h>

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "local_marketplace.h"
#include "quorl-platform/environment.h"
#include "quorl-registry/http_status.h"
#include "test_server.h"

namespace quorl::http {
namespace {

using quorl::testing::TestServer;
using namespace std::chrono_literals;

HttpClientHandle make_client(HttpClientOptions options = {}) {
  auto client = HttpClient::create(std::move(options));
  EXPECT_TRUE(client.has_value());
  return *client;
}

// Starts from the defaults and lets the caller change single fields inside an expression, so each
// test shows only the setting it is about.
template <class F>
HttpClientOptions options_with(F set) {
  HttpClientOptions options;
  set(options);
  return options;
}

HttpRequest get(std::string url) {
  HttpRequest request;
  request.url = std::move(url);
  return request;
}

// Flattens both levels of failure into one string. An answer with a body gives ok whatever its
// status, so tests that care about the status check it separately.
std::string error_text(const std::expected<HttpAnswer, HttpError>& answer) {
  if (answer.has_value()) {
    return answer->body ? "ok" : http_error_display(answer->body.error());
  }
  return http_error_display(answer.error());
}

// A port on which nothing listens: bound once, then released.
int closed_port() {
  asio::io_context io;
  // Port 0 asks the system for any free port. The number is read while the acceptor is open;
  // returning closes it, and a later connection is refused.
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  return acceptor.local_endpoint().port();
}

TEST(HttpStatusTest, StatusTextsCarryTheReasonPhrase) {
  EXPECT_EQ(http_status_text(401), "401 Unauthorized");
  EXPECT_EQ(http_status_text(403), "403 Forbidden");
  EXPECT_EQ(http_status_text(410), "410 Gone");
  EXPECT_EQ(http_status_text(451), "451 Unavailable For Legal Reasons");
  // A code without a known phrase still gives a text, with a placeholder after the number.
  EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
}

TEST(HttpClientTest, SendsHeadersAndBodyAndReadsTheAnswer) {
  TestServer server;
  std::string seen_method, seen_body, seen_type, seen_auth, seen_agent;
  // Starts as true, so the false expected below can only come from the handler having run.
  bool had_agent = true;
  server->Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
    seen_method = req.method;
    seen_body = req.body;
    seen_type = req.get_header_value("Content-Type");
    seen_auth = req.get_header_value("Authorization");
    had_agent = req.has_header("User-Agent");
    res.status = 201;
    res.set_content("created", "text/plain");
  });
  HttpRequest request;
  request.method = "POST";
  request.url = server.url("/echo");
  request.headers = {{"Authorization", "Bearer t0k", true}, {"Content-Type", "application/json"}};
  request.body = R"({"a":1})";
  auto answer = make_client()->fetch(request);
  ASSERT_TRUE(answer.has_value()) << http_error_display(answer.error());
  EXPECT_EQ(answer->head.status, 201);
  EXPECT_EQ(answer->body.value(), "created");
  EXPECT_EQ(seen_method, "POST");
  EXPECT_EQ(seen_body, R"({"a":1})");
  EXPECT_EQ(seen_type, "application/json");
  EXPECT_EQ(seen_auth, "Bearer t0k");
  // Without the user_agent option the header is left out altogether, not sent with a default
  // value.
  EXPECT_FALSE(had_agent);

  server->Get("/agent", [&](const httplib::Request& req, httplib::Response& res) {
    seen_agent = req.get_header_value("User-Agent");
    res.set_content("", "text/plain");
  });
  ASSERT_TRUE(make_client(options_with([](HttpClientOptions& o) {
                o.user_agent = "quorl-chat/1.1.1";
              }))->fetch(get(server.url("/agent"))));
  EXPECT_EQ(seen_agent, "quorl-chat/1.1.1");
}

TEST(HttpClientTest, ErrorTextsNameTheKindAndTheUrl) {
  auto client = make_client();
  std::string refused = "http://127.0.0.1:" + std::to_string(closed_port()) + "/v1/models";
  EXPECT_EQ(error_text(client->fetch(get(refused))),
            "error sending request for url (" + refused + ")");
  // Text that cannot be read as a URL is not quoted in the error. The ftp address below parses and
  // only its scheme is refused, so that error names it.
  EXPECT_EQ(error_text(client->fetch(get("not a url"))), "builder error");
  EXPECT_EQ(error_text(client->fetch(get(""))), "builder error");
  // libcurl would read these as the host x.
  for (const char* no_host : {"http:///x", "HTTPS:///x", "http:/x", "http://", "http://:80/x"}) {
    EXPECT_EQ(error_text(client->fetch(get(no_host))), "builder error") << no_host;
  }
  EXPECT_EQ(error_text(client->fetch(get("ftp://127.0.0.1/x"))),
            "builder error for url (ftp://127.0.0.1/x)");
  // The line break would start a second header line in the request. A builder error, not a sending
  // one, shows that the request was refused before any connection to the port was tried.
  HttpRequest injected = get("http://127.0.0.1:1/x");
  injected.headers = {{"Authorization", "Bearer a\r\nX-Evil: 1", true}};
  EXPECT_EQ(error_text(client->fetch(injected)), "builder error for url (http://127.0.0.1:1/x)");
  // The agent belongs to the client, so a line break in it is refused when the client is created,
  // before there is any request.
  EXPECT_FALSE(HttpClient::create(options_with([](HttpClientOptions& o) {
                 o.user_agent = "agent\r\nX: y";
               })).has_value());
}

TEST(HttpClientTest, FollowsUpToTenRedirectsAndNoMore) {
  TestServer server;
  // The number in the path is the count of redirects still to come: /hop/2 leads to /hop/1, then
  // to /hop/0, which answers.
  server->Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
    int n = std::stoi(req.matches[1]);
    if (n == 0) {
      res.set_content("arrived", "text/plain");
    } else {
      // Even numbers answer 302 and odd ones 307, so a chain mixes both kinds.
      res.set_redirect("/hop/" + std::to_string(n - 1), n % 2 == 0 ? 302 : 307);
    }
  });
  server->Get("/ftp", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("ftp://127.0.0.1/file");
  });
  server->Get("/no-host", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http:///file");
  });
  // A reference that keeps the scheme and names an empty host: libcurl reads it as the host file.
  server->Get("/no-host-relative", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("///file");
  });
  auto client = make_client();
  auto ten = client->fetch(get(server.url("/hop/10")));
  ASSERT_TRUE(ten.has_value());
  EXPECT_EQ(ten->body.value(), "arrived");
  // The head carries the address that answered, not the one asked for.
  EXPECT_EQ(ten->head.url, server.url("/hop/0"));
  // Ten redirects lead from /hop/11 to /hop/1. The next one, to /hop/0, is the eleventh, and the
  // error names that address although it was not fetched.
  EXPECT_EQ(error_text(client->fetch(get(server.url("/hop/11")))),
            "error following redirect for url (" + server.url("/hop/0") + ")");
  EXPECT_EQ(error_text(client->fetch(get(server.url("/ftp")))),
            "error following redirect for url (ftp://127.0.0.1/file)");
  // The target has no host to name, so the error gives the page that sent the redirect. For ftp
  // above it gives the target.
  for (const char* no_host : {"/no-host", "/no-host-relative"}) {
    EXPECT_EQ(error_text(client->fetch(get(server.url(no_host)))),
              "error following redirect for url (" + server.url(no_host) + ")");
  }
}

TEST(HttpClientTest, CredentialsStayWithTheirOriginAcrossRedirects) {
  TestServer api;
  TestServer storage;
  std::vector<std::string> storage_auth;
  std::string api_auth_after_return;
  api->Get("/start", [&](const httplib::Request&, httplib::Response& res) {
    // Uses the name localhost with the other server's port, so the redirect leaves the first
    // origin.
    res.set_redirect("http://localhost:" + std::to_string(storage.port()) + "/blob");
  });
  api->Get("/back", [&](const httplib::Request& req, httplib::Response& res) {
    api_auth_after_return = req.has_header("Authorization") ? "present" : "absent";
    res.set_content("back", "text/plain");
  });
  storage->Get("/blob", [&](const httplib::Request& req, httplib::Response& res) {
    // Adds one entry per request, so the comparison below also proves that storage was visited
    // exactly once.
    storage_auth.push_back(req.has_header("Authorization") ? req.get_header_value("Authorization")
                                                           : "absent");
    res.set_redirect(api.url("/back"));
  });
  HttpRequest request = get(api.url("/start"));
  request.headers = {{"Authorization", "Bearer secret", true}};
  auto answer = make_client()->fetch(request);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->body.value(), "back");
  EXPECT_EQ(storage_auth, std::vector<std::string>{"absent"});
  // The chain ends at the server the credentials were meant for, yet they stay dropped: once
  // removed they are not put back. An empty string here would mean that the handler never ran.
  EXPECT_EQ(api_auth_after_return, "absent");
}

TEST(HttpClientTest, SeeOtherTurnsAPostIntoAGet) {
  TestServer server;
  std::string method, body;
  server->Post("/form", [](const httplib::Request&, httplib::Response& res) {
    // Status 303 asks for the result with a GET, whatever the first method was. The 302 and 307
    // hops above start from a GET and cannot show this change.
    res.set_redirect("/result", 303);
  });
  server->Get("/result", [&](const httplib::Request& req, httplib::Response& res) {
    method = req.method;
    body = req.body;
    res.set_content("done", "text/plain");
  });
  HttpRequest request = get(server.url("/form"));
  request.method = "POST";
  request.body = "payload";
  request.headers = {{"Content-Type", "text/plain"}};
  auto answer = make_client()->fetch(request);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(method, "GET");
  // The payload must go along with the POST, or the GET would carry a body.
  EXPECT_EQ(body, "");
}

TEST(HttpClientTest, DecodesGzipAndDeflateAndReportsBrokenEncodings) {
  static const unsigned char gzip_body[] = {
      0x1f, 0x8b, 0x8,  0x0,  0x0,  0x0,  0x0,  0x0,  0x2,  0x3,  0xcb, 0x48, 0xcd, 0xc9, 0xc9,
      0xd7, 0x51, 0x48, 0xce, 0xcf, 0x2d, 0x28, 0x4a, 0x2d, 0x2e, 0x4e, 0x4d, 0x51, 0x28, 0xcf,
      0x2f, 0xca, 0x49, 0x1,  0x0,  0x8,  0x9e, 0x34, 0x35, 0x17, 0x0,  0x0,  0x0};
  static const unsigned char deflate_body[] = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0xd7,
                                               0x51, 0x48, 0xce, 0xcf, 0x2d, 0x28, 0x4a, 0x2d,
                                               0x2e, 0x4e, 0x4d, 0x51, 0x28, 0xcf, 0x2f, 0xca,
                                               0x49, 0x1,  0x0,  0x68, 0xb2, 0x8,  0xde};
  TestServer server;
  std::string accepted;
  // The encoding and body are copied into the handler, which runs after this lambda's parameters
  // are gone. The variable accepted is captured by reference and holds the header of the latest
  // request.
  auto serve = [&](const std::string& path, std::string encoding, std::string body) {
    server->Get(path,
                [&accepted, encoding, body](const httplib::Request& req, httplib::Response& res) {
                  accepted = req.get_header_value("Accept-Encoding");
                  res.set_header("Content-Encoding", encoding);
                  res.set_content(body, "application/octet-stream");
                });
  };
  serve("/gzip", "gzip", std::string(std::begin(gzip_body), std::end(gzip_body)));
  serve("/deflate", "deflate", std::string(std::begin(deflate_body), std::end(deflate_body)));
  serve("/broken", "gzip", "this is not gzip at all");
  auto client = make_client();
  auto gz = client->fetch(get(server.url("/gzip")));
  ASSERT_TRUE(gz.has_value());
  EXPECT_EQ(gz->body.value(), "hello, compressed world");
  // The client has to announce the encodings it can decode, or a server would have no ground to
  // use them.
  EXPECT_NE(accepted.find("gzip"), std::string::npos);
  EXPECT_NE(accepted.find("deflate"), std::string::npos);
  auto df = client->fetch(get(server.url("/deflate")));
  ASSERT_TRUE(df.has_value());
  EXPECT_EQ(df->body.value(), "hello, compressed world");
  // The head was fine and the bytes arrived, so this is a body error with its own wording, apart
  // from that of a broken connection.
  EXPECT_EQ(error_text(client->fetch(get(server.url("/broken")))),
            "error decoding response body for url (" + server.url("/broken") + ")");
}

TEST(HttpClientTest, AnAnswerPastTheLimitIsTooLargeCountedAfterDecoding) {
  TestServer server;
  auto serve = [&](const std::string& path, std::string body, bool gzip) {
    server->Get(path, [body, gzip](const httplib::Request&, httplib::Response& res) {
      if (gzip) {
        res.set_header("Content-Encoding", "gzip");
      }
      res.set_content(body, "application/octet-stream");
    });
  };
  // The sizes 1000 and 1001 stand on either side of the limit set below, so an answer of exactly
  // the limit must pass.
  serve("/at-limit", std::string(1000, 'x'), false);
  serve("/past-limit", std::string(1001, 'x'), false);
  // So many equal characters compress to far fewer than 1000 bytes. Only a count taken after
  // decoding can tell this pair apart.
  serve("/gzip-at-limit", tools::gzip_of_spaces(1000), true);
  serve("/gzip-past-limit", tools::gzip_of_spaces(1001), true);
  serve("/bomb", tools::gzip_of_spaces(std::uint64_t{256} << 20), true);  // 256 KiB on the wire
  auto small = make_client(options_with([](HttpClientOptions& o) { o.answer_limit = 1000; }));
  EXPECT_EQ(error_text(small->fetch(get(server.url("/at-limit")))), "ok");
  EXPECT_EQ(error_text(small->fetch(get(server.url("/gzip-at-limit")))), "ok");
  for (const char* path : {"/past-limit", "/gzip-past-limit"}) {
    auto answer = small->fetch(get(server.url(path)));
    // The limit is hit while the body is read, so the outer result holds and the status can still
    // be seen.
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->head.status, 200);
    EXPECT_EQ(error_text(answer), "response body too large for url (" + server.url(path) + ")");
  }
  // With the default limit, 256 MiB of decoded spaces end a few MiB in.
  EXPECT_EQ(error_text(make_client()->fetch(get(server.url("/bomb")))),
            "response body too large for url (" + server.url("/bomb") + ")");
}

TEST(HttpClientTest, ATrickleEndsLikeSilenceAndASteadyStreamDoesNot) {
  TestServer server;
  // 20 bytes a second for up to 10 s: never silent, far below the limit. (Binary types, which the
  // server does not compress: the limit counts bytes on the wire.)
  server->Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      // The offset is the number of bytes sent so far, so the provider needs no counter of its
      // own: 200 single bytes at 50 ms each make the 10 s.
      if (offset >= 200) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(50ms);
      return sink.write("x", 1);
    });
  });
  // 1.3 MB a second for 1.5 s, three low-speed windows.
  server->Get("/steady", [](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("application/octet-stream", [](size_t offset, httplib::DataSink& sink) {
      // Thirty pieces of 65536 bytes are 1966080 in all. About ten of them fall into each window
      // of 500 ms, far above the 512 bytes it needs.
      if (offset >= 30 * 65536) {
        sink.done();
        return true;
      }
      std::this_thread::sleep_for(50ms);
      std::string piece(65536, 'x');
      return sink.write(piece.data(), piece.size());
    });
  });
  auto client = make_client(options_with([](HttpClientOptions& o) {
    o.low_speed_window = 500ms;  // at 1 KiB/s: 512 bytes in any half second
  }));
  // About ten bytes arrive per window where 512 are needed. The head had already come, so it ends
  // as a body error.
  EXPECT_EQ(error_text(client->fetch(get(server.url("/trickle")))),
            "request or response body error for url (" + server.url("/trickle") + ")");
  auto steady = client->fetch(get(server.url("/steady")));
  ASSERT_EQ(error_text(steady), "ok");
  // The full length shows that the stream ran to its end and was not cut at a window's edge.
  EXPECT_EQ(steady->body->size(), 30u * 65536u);
}

TEST(HttpClientTest, AHeadTrickledLineByLineEndsLikeSilence) {
  // A raw server: a status line, then one header line every 50 ms for ever. Each line counts as
  // activity, so only the low-speed limit can end it.
  asio::io_context io;
  asio::ip::tcp::acceptor listener(io, {asio::ip::address_v4::loopback(), 0});
  std::atomic<bool> stop{false};
  std::thread server([&] {
    // The calls report through this code instead of throwing, since an exception that leaves a
    // thread ends the whole process.
    asio::error_code ec;
    asio::ip::tcp::socket connection = listener.accept(ec);
    if (ec) return;
    char request[4096];
    (void)connection.read_some(asio::buffer(request), ec);
    // No empty line ever follows, so the head stays unfinished however many header lines arrive.
    std::string_view status = "HTTP/1.1 200 OK\r\n";
    asio::write(connection, asio::buffer(status), ec);
    // Ends when the test says so or when a write fails because the client has hung up.
    while (!stop && !ec) {
      std::string_view line = "X-Drip: 1\r\n";
      asio::write(connection, asio::buffer(line), ec);
      std::this_thread::sleep_for(50ms);
    }
  });
  const std::string url =
      "http://127.0.0.1:" + std::to_string(listener.local_endpoint().port()) + "/drip";
  auto client = make_client(options_with([](HttpClientOptions& o) { o.low_speed_window = 500ms; }));
  // The head never became complete, so the error is one of sending, not of the body. EXPECT rather
  // than ASSERT lets the test go on to the join below on a mismatch.
  EXPECT_EQ(error_text(client->fetch(get(url))), "error sending request for url (" + url + ")");
  // The flag is set before the join, or the join could wait on a loop that has no reason to end.
  // Destroying a thread that was not joined would end the process.
  stop = true;
  server.join();
}

TEST(HttpClientTest, ABodyCutOffOrStalledIsABodyError) {
  TestServer server;
  server->Get("/cut", [](const httplib::Request&, httplib::Response& res) {
    // The declared length is 1000 but only 100 bytes follow, which is how the client can tell a
    // cut from a normal end.
    res.set_content_provider(1000, "application/octet-stream",
                             [](size_t, size_t, httplib::DataSink& sink) {
                               sink.write(std::string(100, 'x').data(), 100);
                               return false;  // the connection drops mid-body
                             });
  });
  server->Get("/stall-body", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(1000, "application/octet-stream",
                             [&](size_t, size_t, httplib::DataSink& sink) {
                               sink.write(std::string(10, 'x').data(), 10);
                               server.stall();
                               return false;
                             });
  });
  server->Get("/stall-head", [&](const httplib::Request&, httplib::Response& res) {
    server.stall();
    res.set_content("late", "text/plain");
  });
  // Only the limit on silence is shortened, so it is what ends the two stalls below.
  auto client = make_client(options_with([](HttpClientOptions& o) { o.silence_timeout = 500ms; }));
  auto cut = client->fetch(get(server.url("/cut")));
  ASSERT_TRUE(cut.has_value());
  EXPECT_EQ(cut->head.status, 200);
  EXPECT_EQ(error_text(cut), "request or response body error for url (" + server.url("/cut") + ")");

  // Started after the cut case, so it times just the two stalls. At 500 ms each they need about a
  // second; the bound of 4 s leaves room for a slow machine.
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(error_text(client->fetch(get(server.url("/stall-body")))),
            "request or response body error for url (" + server.url("/stall-body") + ")");
  // The same stall as above but before the head, which turns the body error into a sending error.
  EXPECT_EQ(error_text(client->fetch(get(server.url("/stall-head")))),
            "error sending request for url (" + server.url("/stall-head") + ")");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  server.release();
}

TEST(HttpClientTest, ADeclinedBodyIsNotRead) {
  TestServer server;
  server->Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
      // Sends 3 of the 1000 bytes declared and breaks off. Reading this body would give an error,
      // so the empty body without one shows that it was skipped.
      sink.write("abc", 3);
      return false;
    });
  });
  // The second argument is asked with the status and decides whether the body is wanted. A refusal
  // is no failure: the answer keeps its head and gets an empty body.
  auto answer =
      make_client()->fetch(get(server.url("/missing")), [](int status) { return status != 404; });
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->head.status, 404);
  EXPECT_EQ(answer->body.value(), "");
}

TEST(HttpClientTest, TheTotalLimitCoversTheWholeRequest) {
  TestServer server;
  server->Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [&](size_t offset, httplib::DataSink& sink) {
      // A hundred bytes at 50 ms each would take 5 s, ten times the total allowed below.
      if (offset >= 100) {
        sink.done();
        return true;
      }
      sink.write("x", 1);  // a trickle: never silent for long, but slow in total
      std::this_thread::sleep_for(50ms);
      return true;
    });
  });
  // The limit runs on through the body although bytes keep arriving, so the fetch ends partway
  // with a body error.
  auto client = make_client(options_with([](HttpClientOptions& o) { o.total_timeout = 500ms; }));
  EXPECT_EQ(error_text(client->fetch(get(server.url("/slow")))),
            "request or response body error for url (" + server.url("/slow") + ")");
}

// Proxy settings: the environment is process-wide, so each case restores what it changed.
class ProxyEnvironment : public ::testing::Test {
 protected:
  // REQUEST_METHOD is no proxy setting, but it changes how HTTP_PROXY is treated, as the last case
  // of the table shows, so it has to be cleared and restored too.
  static constexpr const char* kNames[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                           "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                           "no_proxy",    "NO_PROXY",   "REQUEST_METHOD"};
  // Saves each value before clearing it, so a test starts without the proxy settings of the
  // machine it runs on.
  void SetUp() override {
    for (const char* name : kNames) {
      saved_.emplace_back(name, environment_text(name));
      set_environment(name, std::nullopt);
    }
  }
  // The test framework calls this after a failed ASSERT as well, so one failure does not leak
  // settings into later tests.
  void TearDown() override {
    for (auto& [name, value] : saved_) {
      set_environment(name, value);
    }
  }
  // An empty optional means the variable was not set, which differs from being set to an empty
  // text; restoring keeps the two apart.
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ProxyEnvironment, ReadsEitherCaseAndFallsBackToAllProxy) {
  struct Case {
    std::vector<std::pair<const char*, const char*>> env;
    std::string http, https;
  };
  // In turn: upper case alone works, lower case wins over upper, a scheme's own variable wins over
  // the one for all, and an empty value counts as not set. In the last case REQUEST_METHOD marks a
  // CGI program, where HTTP_PROXY may come from a request's Proxy header, so it is ignored.
  const Case cases[] = {
      {{{"HTTP_PROXY", "http://up:1"}}, "http://up:1", ""},
      {{{"http_proxy", "http://low:1"}, {"HTTP_PROXY", "http://up:1"}}, "http://low:1", ""},
      {{{"HTTPS_PROXY", "http://s:1"}, {"ALL_PROXY", "http://all:1"}},
       "http://all:1",
       "http://s:1"},
      {{{"all_proxy", "http://all:1"}, {"https_proxy", ""}}, "http://all:1", "http://all:1"},
      {{{"HTTP_PROXY", "http://up:1"}, {"REQUEST_METHOD", "GET"}}, "", ""},
  };
  for (const Case& c : cases) {
    // Where names ignore letter case the two spellings are one variable: the case of two
    // different values cannot arise.
    if (environment_names_ignore_case && c.http == "http://low:1") continue;
    // Clears what the case before has set; otherwise its ALL_PROXY would fill the gaps of the next
    // one.
    for (const char* name : kNames) {
      set_environment(name, std::nullopt);
    }
    for (auto [name, value] : c.env) {
      set_environment(name, std::string(value));
    }
    ProxySettings settings = ProxySettings::from_environment();
    EXPECT_EQ(settings.proxy_for("http"), c.http);
    EXPECT_EQ(settings.proxy_for("https"), c.https);
  }
  set_environment("NO_PROXY", std::string("example.com,127.0.0.1"));
  EXPECT_EQ(ProxySettings::from_environment().no_proxy, "example.com,127.0.0.1");
}

TEST_F(ProxyEnvironment, UpperCaseHttpProxyCarriesRequestsAndNoProxyBypassesIt) {
  TestServer proxy;
  std::string proxied_target;
  // A request sent through a proxy names the full address as its target, which matches no route
  // here. The error handler therefore answers it, and sets 200 to act as the proxy's success.
  proxy->set_error_handler([&](const httplib::Request& req, httplib::Response& res) {
    proxied_target = req.target;
    res.status = 200;
    res.set_content("via proxy", "text/plain");
  });
  TestServer origin;
  origin->Get("/direct", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("direct", "text/plain");
  });
  set_environment("HTTP_PROXY", std::string(proxy.base().c_str()));
  // Names under .invalid are reserved and never resolve, so an answer can only have come through
  // the proxy.
  auto via = make_client()->fetch(get("http://models.example.invalid/v1/models"));
  ASSERT_TRUE(via.has_value()) << error_text(via);
  EXPECT_EQ(via->body.value(), "via proxy");
  EXPECT_EQ(proxied_target, "http://models.example.invalid/v1/models");

  // HTTP_PROXY is still set, so the bypass alone explains a direct answer; through the proxy the
  // body would read via proxy. The new client is made after the change, like the first one.
  set_environment("NO_PROXY", std::string("127.0.0.1"));
  auto direct = make_client()->fetch(get(origin.url("/direct")));
  ASSERT_TRUE(direct.has_value()) << error_text(direct);
  EXPECT_EQ(direct->body.value(), "direct");
}

}  // namespace
}  // namespace quorl::http
