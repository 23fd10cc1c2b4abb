/*
 * Runs the registry client against a real HTTP server on the loopback address and checks both what
 * it sends and what it makes of the answers. The base fixture records incoming requests and passes
 * the resolve and mint routes to replaceable lambdas, so a test scripts an answer, runs one
 * coroutine to its end with block_on, then compares the outcome or its display text. The derived
 * fixture adds a storage route and a minting script on the same server, which makes the order of
 * mint and download visible in the recorded paths. Scripts run on server threads, while the test
 * thread reads the records after the call returns.
 */
#include "quorl-registry/registry_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "local_marketplace.h"
#include "quorl-platform/utf8.h"
#include "quorl-registry/marketplace_requests.h"
#include "quorl-registry/runtime.h"
#include "test_server.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;
using quorl::testing::TestServer;

// Sixteen hex digits repeated four times give 64, the length of a SHA-256 digest in hex, so it
// passes wherever a digest is parsed.
const std::string kHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const std::string kToken = "s3cret-token";

// The recorder fills this by position, so the field order here and in its push_back must change
// together. The two flags are needed because get_header_value returns an empty string for an
// absent header, which would look the same as a header sent empty.
struct SeenRequest {
  std::string method, path, body, authorization, content_type, range;
  bool has_authorization = false;
  bool has_range = false;
};

// A marketplace and storage host on 127.0.0.1 whose answers each test scripts; every request is
// recorded.
class RegistryClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
      // Server threads append here while the test thread may be reading through seen().
      std::lock_guard lock(mutex_);
      seen_.push_back({req.method, req.path, req.body, req.get_header_value("Authorization"),
                       req.get_header_value("Content-Type"), req.get_header_value("Range"),
                       req.has_header("Authorization"), req.has_header("Range")});
      // Unhandled lets the normal routing go on; Handled would end the request here and no
      // scripted route would run.
      return httplib::Server::HandlerResponse::Unhandled;
    });
    // cpp-httplib keeps the first handler of a route, so each route delegates to a replaceable
    // script.
    server_->Post("/v1/resolve", [this](const httplib::Request& req, httplib::Response& res) {
      // The body is kept here because cpp-httplib reads it only after the pre-routing handler has
      // run. Each request overwrites the last one, so this holds the most recent resolve body.
      resolve_body_ = req.body;
      on_resolve_(req, res);
    });
    // The capture group holds the digest as the client put it in the path; mint scripts read it as
    // req.matches[1].
    server_->Get(R"(/v1/blobs/(.*)/url)", [this](const httplib::Request& req,
                                                 httplib::Response& res) { on_mint_(req, res); });
  }

  // The extra slash makes each test that uses this client depend on the trimming of the base URL:
  // without it the recorded paths would start with two slashes and miss the routes.
  RegistryClient client(http::HttpClientOptions options = {}) {
    auto made = registry_client_new(server_.base() + "/", kToken, options);
    EXPECT_TRUE(made.has_value());
    return std::move(*made);
  }

  // Answers POST /v1/resolve with this status and body.
  void answer_resolve(int status, std::string body, std::string type = "application/json") {
    // Captures by copy, since the lambda runs on a server thread after this function and its
    // parameters are gone.
    on_resolve_ = [=](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_content(body, type);
    };
  }

  // Builds a new client and io_context for each call, so no connection or pending work carries
  // over from one table row to the next. Both outlive the coroutine, because block_on returns only
  // with its result.
  std::expected<ResolveOutcome, RegistryError> resolve(const ModelName& name = model()) {
    RegistryClient registry = client();
    asio::io_context context;
    return runtime::block_on(context, registry.resolve(name));
  }

  // Any outcome counts as "no error" here, including NotFound and LicenseRefused; only the error
  // side of the expected gives a text.
  std::string resolve_error() {
    auto outcome = resolve();
    return outcome ? "no error" : registry_error_display(outcome.error());
  }

  // The registry host in this name is never contacted: the client sends its requests to
  // server_.base().
  static ModelName model() { return ModelName{"registry.example", "library", "llama3", "8b"}; }

  // Returns a copy made under the lock, so a test can index it freely afterwards.
  std::vector<SeenRequest> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  TestServer server_;
  std::mutex mutex_;
  std::vector<SeenRequest> seen_;
  std::string resolve_body_;
  // Answers 500 until a test sets a script, so a request nobody planned for shows up as an error.
  // No lock guards the function, so replace it only while no request is in flight.
  std::function<void(const httplib::Request&, httplib::Response&)> on_resolve_ =
      [](const httplib::Request&, httplib::Response& res) { res.status = 500; };
  std::function<void(const httplib::Request&, httplib::Response&)> on_mint_ =
      [](const httplib::Request&, httplib::Response& res) { res.status = 500; };
};

// Writes the config digest with "sha256:" and the layer digest with "sha256-", so a manifest that
// resolves proves both separators are accepted. The layer also leaves out its url, which has to be
// optional for this to parse.
std::string manifest_json(const std::string& config_url = "") {
  return R"({"config":{"media_type":"application/vnd.quorl.config","digest":"sha256:)" + kHex +
         R"(","size":2,"url":")" + config_url +
         R"("},"layers":[{"media_type":"m","digest":"sha256-)" + kHex +
         R"(","size":7}],"license":{"spdx":"MIT","commercial_use":"allowed"}})";
}

class CollectSink final : public BlobSink {
 public:
  bool write(const char* data, std::size_t size) override {
    // Appends instead of assigning, because a body may arrive in several pieces.
    bytes.append(data, size);
    return true;
  }
  std::string bytes;
};

// Trims every trailing slash, not just one, but leaves the token alone, spaces included.
TEST(RegistryClientNewTest, TrimsTrailingSlashesAndKeepsTheToken) {
  for (const char* base :
       {"https://api.example", "https://api.example/", "https://api.example//"}) {
    auto client = registry_client_new(base, "  tok  ");
    ASSERT_TRUE(client.has_value());
    EXPECT_EQ(client->base_url, "https://api.example");
    EXPECT_EQ(client->token, "  tok  ");
  }
  // A base made only of slashes shrinks to an empty string and still yields a client; nothing here
  // refuses it.
  EXPECT_EQ(registry_client_new("///", "")->base_url, "");
}

TEST(RegistryErrorTest, DisplayTextsFillTheTemplate) {
  EXPECT_EQ(registry_error_display(RegistryError::model_not_found("llama3:latest")),
            "model not found: llama3:latest");
  EXPECT_EQ(registry_error_display(RegistryError::license_forbidden("no")),
            "license forbids commercial use: no");
  EXPECT_EQ(registry_error_display(RegistryError::port_over_timed_out("x:1")),
            "port-over timed out for x:1");
  // An empty detail keeps the prefix with its colon and trailing space. Several tables below
  // expect exactly that text.
  EXPECT_EQ(registry_error_display(RegistryError::marketplace("")), "marketplace error: ");
  EXPECT_EQ(registry_error_display(RegistryError::storage("{}")), "storage error: {}");
}

TEST_F(RegistryClientTest, ResolutionSendsTheExactBodyWithTheBearerToken) {
  answer_resolve(200, R"({"manifest":)" + manifest_json() + "}");
  // Four different letters show where each part goes: the first three are joined with slashes into
  // "H/N/M" and the last travels apart as the tag.
  auto outcome = resolve(ModelName{"H", "N", "M", "T"});
  ASSERT_TRUE(outcome.has_value()) << registry_error_display(outcome.error());
  auto* ready = std::get_if<ResolveOutcome::Ready>(&outcome->value);
  ASSERT_NE(ready, nullptr);
  EXPECT_EQ(ready->manifest.config.media_type, "application/vnd.quorl.config");
  EXPECT_EQ(ready->manifest.layers.size(), 1u);
  EXPECT_EQ(ready->manifest.license->commercial_use, CommercialUse::Allowed);

  auto requests = seen();
  // Stops the test before the indexing below if nothing was recorded, and shows that one resolve
  // makes one request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/resolve");
  EXPECT_EQ(resolve_body_, R"({"name":"H/N/M","tag":"T"})");
  EXPECT_EQ(requests[0].content_type, "application/json");
  EXPECT_EQ(requests[0].authorization, "Bearer " + kToken);
}

TEST_F(RegistryClientTest, ReadyAndPendingAnswers) {
  struct Case {
    int status;
    std::string body;
    std::string expected;  // the Pending fields or the error text
  };
  // A 200 must carry a manifest, and a missing one and a null one give the same error. A 202 fills
  // what is absent with an empty id, "queued" and 2, while values that are present stay, even 0 or
  // an empty string. The whole body must decode in either case: the manifest of 7 spoils a 202
  // that would otherwise be a valid pending answer. The 100000 open brackets have to end in an
  // ordinary decoding error, not in an exhausted stack.
  const Case cases[] = {
      {200, R"({"job_id":"j1"})", "marketplace error: ready response missing manifest"},
      {200, R"({"manifest":null})", "marketplace error: ready response missing manifest"},
      {200, "<html>not json</html>", "marketplace error: error decoding response body"},
      {200, R"({"manifest":{"config":{}}})", "marketplace error: error decoding response body"},
      {200, "{} trailing", "marketplace error: error decoding response body"},
      {200, R"({"manifest":)" + std::string(100000, '['),
       "marketplace error: error decoding response body"},
      {200, R"({"manifest":{"config":{"media_type":"m","digest":"md5:1","size":1}}})",
       "marketplace error: invalid digest: invalid digest: md5:1"},
      {202, "{}", "pending||queued|2"},
      {202, R"({"job_id":"j1","retry_after":0,"stage":"ingesting","manifest":7})",
       "marketplace error: error decoding response body"},
      {202, R"({"job_id":"j1","retry_after":0,"stage":"ingesting"})", "pending|j1|ingesting|0"},
      {202, R"({"job_id":"","stage":""})", "pending|||2"},
  };
  for (const Case& c : cases) {
    answer_resolve(c.status, c.body);
    auto outcome = resolve();
    std::string got;
    if (!outcome) {
      got = registry_error_display(outcome.error());
    } else if (auto* pending = std::get_if<ResolveOutcome::Pending>(&outcome->value)) {
      // Joins the fields with bars so an empty one remains visible: an empty id and stage with the
      // default delay read "pending|||2".
      got = "pending|" + pending->job_id + "|" + pending->stage + "|" +
            std::to_string(pending->retry_after);
    } else {
      got = "other outcome";
    }
    // Cuts the printed body to 80 bytes, since one row holds 100000 brackets.
    EXPECT_EQ(got, c.expected) << c.status << " " << c.body.substr(0, 80);
  }
}

TEST_F(RegistryClientTest, RefusalsAndFailures) {
  struct Case {
    int status;
    std::string body;
    std::string type;
    std::string expected;
  };
  // 401, 403 and 404 are decided by the status and ignore the body. 451 is an outcome with a
  // message, while the remaining statuses here become errors, 204 included although it is in the
  // success range. The message is error.message if the body has that shape, and the raw text if
  // not: an empty error object yields an empty message, but an error that is a string yields the
  // whole JSON text. Raw text keeps its trailing space, and the invalid byte FF turns into U+FFFD.
  const Case cases[] = {
      {401, "", "text/plain", "marketplace error: unauthorized (401 Unauthorized)"},
      {403, R"({"error":{"message":"x"}})", "application/json",
       "marketplace error: unauthorized (403 Forbidden)"},
      {404, "whatever", "text/plain", "not found"},
      {451, R"({"error":{"message":"no commercial use"}})", "application/json",
       "refused: no commercial use"},
      {451, "plain words, kept whole ", "text/plain", "refused: plain words, kept whole "},
      {451, R"({"error":{}})", "application/json", "refused: "},
      {500, R"({"error":{"message":"upstream down"}})", "application/json",
       "marketplace error: upstream down"},
      {500, "", "text/plain", "marketplace error: "},
      {503, "bad \xff byte", "text/plain", "marketplace error: bad \xEF\xBF\xBD byte"},
      {204, "", "text/plain", "marketplace error: "},
      {418, R"({"error":"not an object"})", "application/json",
       R"(marketplace error: {"error":"not an object"})"},
  };
  for (const Case& c : cases) {
    answer_resolve(c.status, c.body, c.type);
    auto outcome = resolve();
    std::string got;
    if (!outcome) {
      got = registry_error_display(outcome.error());
    } else if (std::holds_alternative<ResolveOutcome::NotFound>(outcome->value)) {
      got = "not found";
    } else if (auto* refused = std::get_if<ResolveOutcome::LicenseRefused>(&outcome->value)) {
      got = "refused: " + refused->message;
    } else {
      got = "other outcome";
    }
    EXPECT_EQ(got, c.expected) << c.status;
  }
}

TEST_F(RegistryClientTest, LongErrorMessagesAreCutToTwoHundredCharacters) {
  std::string cyrillic;
  // 300 characters in 600 bytes: a limit that counted bytes would keep only 100 of them.
  for (int i = 0; i < 300; ++i) {
    cyrillic += "\u0436";  // two bytes each
  }
  std::string mixed;
  // Each run is 3 characters in 8 bytes, so the body is 800,000 bytes long and character
  // boundaries fall at uneven distances.
  for (int i = 0; i < 100'000; ++i) {
    mixed += "a\u20ac\U0001F600";  // one, three and four bytes
  }
  const std::string two_hundred(200, 'x');
  struct Case {
    int status;
    std::string body;
    std::string message;
  };
  // Exactly 200 characters pass unchanged; the 201st brings the cut and an ellipsis, which comes
  // on top of the 200. The limit applies to a message taken from JSON as well as to raw text, and
  // to a refusal as well as to an error.
  const Case cases[] = {
      {500, two_hundred, two_hundred},
      {500, two_hundred + "y", two_hundred + "\u2026"},
      {500, R"({"error":{"message":")" + cyrillic + R"("}})",
       std::string(utf8_prefix(cyrillic, 200)) + "\u2026"},
      {451, mixed, std::string(utf8_prefix(mixed, 200)) + "\u2026"},
  };
  for (const Case& c : cases) {
    // Sends the JSON row as text/plain too, yet its message is still extracted, so the declared
    // type doesn't decide how an error body is read.
    answer_resolve(c.status, c.body, "text/plain");
    auto outcome = resolve();
    std::string message;
    if (!outcome) {
      message = outcome.error().text;
    } else if (auto* refused = std::get_if<ResolveOutcome::LicenseRefused>(&outcome->value)) {
      message = refused->message;
    }
    EXPECT_EQ(message, c.message) << c.status << " " << c.body.substr(0, 40);
    // A cut in the middle of a multi-byte character would leave an invalid tail and fail here.
    EXPECT_TRUE(is_valid_utf8(message));
  }
  // 66 runs make 198 characters in 528 bytes; two more characters, of one and three bytes, bring
  // it to 200 characters in 532 bytes.
  EXPECT_EQ(utf8_prefix(mixed, 200).size(), 66u * 8u + 1u + 3u);  // 66 whole runs, then a and €
}

TEST_F(RegistryClientTest, StatusesDecidedAloneLeaveABrokenBodyUnread) {
  for (int status : {404, 401}) {
    on_resolve_ = [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      // Declares 1000 bytes but delivers three, so a client that read the body would report a
      // transfer error instead of the result expected below.
      res.set_content_provider(1000, "text/plain", [](size_t, size_t, httplib::DataSink& sink) {
        sink.write("abc", 3);
        return false;  // the connection drops after three of 1000 bytes
      });
    };
    std::string got = resolve_error();
    // 404 gives "no error" because NotFound is an outcome, not an error.
    EXPECT_EQ(got,
              status == 404 ? "no error" : "marketplace error: unauthorized (401 Unauthorized)");
  }
}

TEST_F(RegistryClientTest, BrokenOrSilentAnswersEndInTheClientsErrorText) {
  on_resolve_ = [](const httplib::Request&, httplib::Response& res) {
    res.status = 202;
    // A 202 needs its body, so here the broken transfer does matter. The text expected is the one
    // for a failed transfer, not the decoding error that the ten bytes of cut-off JSON would give
    // if they were parsed.
    res.set_content_provider(1000, "application/json", [](size_t, size_t, httplib::DataSink& sink) {
      sink.write("{\"job_id\":", 10);
      return false;
    });
  };
  EXPECT_EQ(resolve_error(), "marketplace error: request or response body error for url (" +
                                 server_.url("/v1/resolve") + ")");

  on_resolve_ = [this](const httplib::Request&, httplib::Response& res) {
    // Holds the answer back until release() below, or for five seconds at most, so the client sees
    // an open connection with nothing arriving.
    server_.stall();
    res.set_content("{}", "application/json");
  };
  http::HttpClientOptions quick;
  // Far below the five seconds of the stall, so the client has to give up first.
  quick.silence_timeout = 300ms;
  RegistryClient registry = client(quick);
  asio::io_context context;
  auto started = std::chrono::steady_clock::now();
  auto outcome = runtime::block_on(context, registry.resolve(model()));
  ASSERT_FALSE(outcome.has_value());
  EXPECT_EQ(
      registry_error_display(outcome.error()),
      "marketplace error: error sending request for url (" + server_.url("/v1/resolve") + ")");
  // Three seconds lie between the 300 ms timeout and the five-second stall, which proves that the
  // timeout ended the wait and still leaves room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
  // Lets the stalled handler finish now instead of holding its server thread until the limit.
  server_.release();

  // Counts on nothing listening on port 1. The failed connection gives the same text as the silent
  // server, apart from the URL.
  auto unreachable = registry_client_new("http://127.0.0.1:1", kToken);
  auto failed = runtime::block_on(context, unreachable->resolve(model()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(registry_error_display(failed.error()),
            "marketplace error: error sending request for url (http://127.0.0.1:1/v1/resolve)");
}

TEST_F(RegistryClientTest, PollsGetTheJobPathWithTheIdAsOneSegment) {
  // Replies with the same pending answer whatever the id, so the id's effect is seen only in the
  // recorded paths.
  server_->Get(R"(/v1/resolve/(.*))", [](const httplib::Request&, httplib::Response& res) {
    res.status = 202;
    res.set_content(R"({"job_id":"next","stage":"fetching_upstream","retry_after":1})",
                    "application/json");
  });
  RegistryClient registry = client();
  // An id that would name another path of the host, or add a query, stays one segment.
  const std::string hostile = "../../v1/blobs/?a=b#c d";
  // Checks the URL before it is sent, because the server decodes it and would hide the escapes.
  // Dots are escaped along with slashes, the question mark, the equals sign, the hash and the
  // space, so nothing in the id can act as a path step, a query or a fragment.
  EXPECT_EQ(job_poll_request(registry, hostile).url,
            registry.base_url + "/v1/resolve/%2E%2E%2F%2E%2E%2Fv1%2Fblobs%2F%3Fa%3Db%23c%20d");
  EXPECT_EQ(job_poll_request(registry, "..").url, registry.base_url + "/v1/resolve/%2E%2E");
  asio::io_context context;
  // The empty id is sent too, not refused: its request goes to "/v1/resolve/" and the route
  // matches with an empty capture.
  for (std::string id : {std::string(), std::string("job-7"), hostile}) {
    auto outcome = runtime::block_on(context, registry.poll_job(id));
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(std::get<ResolveOutcome::Pending>(outcome->value),
              (ResolveOutcome::Pending{"next", "fetching_upstream", 1}));
  }
  auto requests = seen();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/v1/resolve/");
  EXPECT_EQ(requests[1].path, "/v1/resolve/job-7");
  EXPECT_EQ(requests[2].path, "/v1/resolve/" + hostile) << "the server decodes the one segment";
  EXPECT_EQ(requests[1].authorization, "Bearer " + kToken);
  EXPECT_TRUE(requests[1].body.empty());
}

// Adds minting and storage to the server of the base fixture. Minted URLs carry a running number
// and storage echoes the path it served, so the bytes a test receives tell which URL they came
// from.
class BlobDownloadTest : public RegistryClientTest {
 protected:
  void SetUp() override {
    // The base call registers the recorder and the mint route; without it on_mint_ would never be
    // called and seen() would stay empty.
    RegistryClientTest::SetUp();
    on_mint_ = [this](const httplib::Request& req, httplib::Response& res) {
      // Counts before building the URL, so the first one is "/storage/minted-1/" followed by the
      // digest from the request path.
      ++mints_;
      res.set_content(R"({"url":")" +
                          server_.url("/storage/minted-" + std::to_string(mints_) + "/" +
                                      std::string(req.matches[1])) +
                          R"("})",
                      "application/json");
    };
    server_->Get(R"(/storage/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      // Takes one scripted status per download, front first, and answers 200 once the list is
      // empty. With {403} the first download is denied and the second succeeds.
      int status = storage_statuses_.empty() ? 200 : storage_statuses_.front();
      if (!storage_statuses_.empty()) {
        storage_statuses_.erase(storage_statuses_.begin());
      }
      res.status = status;
      res.set_content(status == 200 ? "blob-bytes:" + req.path : "denied",
                      "application/octet-stream");
    });
  }

  // Returns the received bytes on success and the error text on failure. Bytes that reached the
  // sink before a failure are dropped, so one string comparison covers both ends.
  std::string fetch(const RemoteDescriptor& descriptor, std::uint64_t offset = 0) {
    RegistryClient registry = client();
    asio::io_context context;
    CollectSink sink;
    auto result = runtime::block_on(context, registry.fetch_blob(descriptor, offset, sink));
    return result ? sink.bytes : registry_error_display(result.error());
  }

  RemoteDescriptor descriptor(std::string url) {
    // The size of 1000 is above the length of each body the storage route builds, so the size
    // limit stays out of the way unless a test lowers it.
    return RemoteDescriptor{"m", *parse_digest("sha256:" + kHex), std::move(url), 1000};
  }

  std::vector<std::string> paths() {
    std::vector<std::string> out;
    for (const auto& request : seen()) {
      out.push_back(request.path);
    }
    return out;
  }

  int mints_ = 0;
  std::vector<int> storage_statuses_;
};

TEST_F(BlobDownloadTest, AGivenUrlIsUsedAsItIsAndNeverCarriesTheToken) {
  EXPECT_EQ(fetch(descriptor(server_.url("/storage/direct"))), "blob-bytes:/storage/direct");
  EXPECT_EQ(paths(), std::vector<std::string>{"/storage/direct"});
  // Tests the flag, not the value, so even an empty Authorization header would fail.
  EXPECT_FALSE(seen()[0].has_authorization);
  EXPECT_FALSE(seen()[0].has_range);
}

TEST_F(BlobDownloadTest, AnEmptyUrlIsMintedWithTheTokenFirst) {
  // Trace: the empty url leads to a mint request, its answer names "/storage/minted-1/" plus the
  // digest, and storage echoes that path in the body.
  EXPECT_EQ(fetch(descriptor("")), "blob-bytes:/storage/minted-1/sha256:" + kHex);
  auto requests = seen();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].path, "/v1/blobs/sha256:" + kHex + "/url");
  EXPECT_EQ(requests[0].authorization, "Bearer " + kToken);
  EXPECT_FALSE(requests[1].has_authorization);  // the same host as the API, still no token
}

TEST_F(BlobDownloadTest, ForbiddenOrGoneIsMintedAfreshExactlyOnce) {
  // The given URL gets 403, a mint follows, and the second download finds the list empty and gets
  // 200: three requests in all.
  storage_statuses_ = {403};
  EXPECT_EQ(fetch(descriptor(server_.url("/storage/expired"))),
            "blob-bytes:/storage/minted-1/sha256:" + kHex);
  EXPECT_EQ(paths().size(), 3u);

  // Cleared without the lock, which is fine only because fetch has returned and no request is
  // running.
  seen_.clear();
  // A 410 also leads to a new mint, but the 403 after it is final and its status goes into the
  // error.
  storage_statuses_ = {410, 403};
  EXPECT_EQ(fetch(descriptor("")), "marketplace error: blob download failed: 403 Forbidden");
  EXPECT_EQ(paths().size(), 4u);  // mint, download, mint again, download again

  seen_.clear();
  // A 404 isn't treated as an expired URL, so there is one request and no mint.
  storage_statuses_ = {404};
  EXPECT_EQ(fetch(descriptor(server_.url("/storage/missing"))),
            "marketplace error: blob download failed: 404 Not Found");
  EXPECT_EQ(paths().size(), 1u);
  for (const auto& request : seen_) {
    EXPECT_TRUE(!request.has_authorization || request.path.starts_with("/v1/blobs/"));
  }
}

TEST_F(BlobDownloadTest, TheRangeHeaderOnlyForAnOffset) {
  fetch(descriptor(server_.url("/storage/a")), 0);
  // Only the recorded requests count here, so the result of fetch is ignored. The offset equals
  // the descriptor's size of 1000.
  fetch(descriptor(server_.url("/storage/b")), 1000);
  auto requests = seen();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[0].has_range);
  EXPECT_EQ(requests[1].range, "bytes=1000-");
}

TEST_F(BlobDownloadTest, GzipBombAnswersEndWithTheTooLargeError) {
  // 64 MiB of spaces, which gzip packs into a small body, so the size shows only while the client
  // unpacks it. It is static so the lambdas below can use it without capturing it, and it is built
  // once.
  static const std::string bomb = tools::gzip_of_spaces(std::uint64_t{64} << 20);
  // Makes a handler for a given status; the status is captured by value because the handler
  // outlives this call.
  auto bomb_with = [](int status) {
    return [status](const httplib::Request&, httplib::Response& res) {
      res.status = status;
      res.set_header("Content-Encoding", "gzip");
      res.set_content(bomb, "application/octet-stream");
    };
  };
  const std::string too_large = "response body too large for url (";
  for (int status : {200, 202, 500}) {
    on_resolve_ = bomb_with(status);
    EXPECT_EQ(resolve_error(),
              "marketplace error: " + too_large + server_.url("/v1/resolve") + ")")
        << status;
  }
  // A 451 remains a refusal even if its body can't be read: the reading error becomes the message,
  // without the "marketplace error: " prefix.
  on_resolve_ = bomb_with(451);
  auto refused = resolve();
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(std::get<ResolveOutcome::LicenseRefused>(refused->value).message,
            too_large + server_.url("/v1/resolve") + ")");
  // The mint answer is read under a limit too, and the error names the mint URL, so no download
  // was started.
  on_mint_ = bomb_with(200);
  EXPECT_EQ(fetch(descriptor("")), "marketplace error: " + too_large +
                                       server_.url("/v1/blobs/sha256:" + kHex + "/url") + ")");
}

TEST_F(BlobDownloadTest, ABodyPastTheBlobsSizeEndsAtItsFirstByteTooMany) {
  server_->Get("/sized/6", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("123456", "application/octet-stream");
  });
  struct Case {
    std::uint64_t size;
    std::uint64_t offset;
    std::string expected;
  };
  const std::string too_large =
      "marketplace error: response body too large for url (" + server_.url("/sized/6") + ")";
  // The size is that of the whole blob, so a download may bring size minus offset bytes. With 6
  // and 2 that is 4 and "3456" fits; with 5 and 2 it is 3 and the fourth byte is too many; with 1
  // and 2 the offset lies past the end and the first byte already fails. A body that is too short
  // isn't an error here, as 7 and 0 shows.
  const Case cases[] = {
      {6, 0, "123456"}, {7, 0, "123456"}, {5, 0, too_large}, {0, 0, too_large},
      {6, 2, "3456"},   {5, 2, too_large}, {1, 2, too_large},  // the server honours the range
  };
  for (const Case& c : cases) {
    RemoteDescriptor blob = descriptor(server_.url("/sized/6"));
    blob.size = c.size;
    EXPECT_EQ(fetch(blob, c.offset), c.expected) << c.size << " from " << c.offset;
  }
}

TEST_F(BlobDownloadTest, MintingFailures) {
  // The error gives the status only; the body text "no" doesn't appear in it.
  on_mint_ = [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("no", "text/plain");
  };
  EXPECT_EQ(fetch(descriptor("")),
            "marketplace error: minting blob URL failed: 500 Internal Server Error");
  on_mint_ = [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"link":"x"})", "application/json");
  };
  EXPECT_EQ(fetch(descriptor("")), "marketplace error: error decoding response body");
  // An empty url decodes without complaint and fails only when a request is built from it, so the
  // text is neither a decoding nor a status error.
  on_mint_ = [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"url":""})", "application/json");
  };
  EXPECT_EQ(fetch(descriptor("")), "marketplace error: builder error");
}

TEST_F(BlobDownloadTest, ARedirectToAnotherHostDropsTheToken) {
  TestServer storage;
  // Starts as true so the check below also fails if the redirect never reaches the storage
  // handler.
  bool storage_saw_token = true;
  std::string storage_body;
  storage->Post("/blob", [&](const httplib::Request& req, httplib::Response& res) {
    storage_saw_token = req.has_header("Authorization");
    storage_body = req.body;
    res.set_content(R"({"manifest":)" + manifest_json() + "}", "application/json");
  });
  on_resolve_ = [&](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://localhost:" + std::to_string(storage.port()) + "/blob", 307);
  };
  auto outcome = resolve();
  ASSERT_TRUE(outcome.has_value()) << registry_error_display(outcome.error());
  EXPECT_TRUE(std::holds_alternative<ResolveOutcome::Ready>(outcome->value));
  EXPECT_FALSE(storage_saw_token);
  // Dropping the token must not drop the body: the second host gets the same bytes as the first.
  EXPECT_EQ(storage_body, resolve_body_);
}

}  // namespace
}  // namespace quorl
