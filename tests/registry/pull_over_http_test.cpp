// The pull against real HTTP servers on 127.0.0.1: the local marketplace (also as a hostile one),
// and a storage host that breaks off, falls silent, trickles or sends too much in a blob.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "quorl-core/manifest_store.h"
#include "quorl-registry/pull.h"
#include "quorl-registry/registry_client.h"
#include "quorl-registry/runtime.h"
#include "quorl/settings.h"
#include "test_server.h"

#ifdef QUORL_HAS_LOCAL_MARKETPLACE
#include "local_marketplace.h"
#endif

namespace quorl {
namespace {

using namespace std::chrono_literals;

// Gives each test its own store under a directory named after the test, so tests running side by
// side do not touch each other's blobs.
class PullOverHttpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::filesystem::path(QUORL_TEST_BINARY_DIR) /
            ("http-pull-" +
             std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Clears what an aborted earlier run may have left, since the tests count files and expect to
    // start from none.
    std::filesystem::remove_all(root_);
    store_ = *open_model_store(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Runs one pull to its end with a new client and io_context, while the store stays the same
  // between calls of one test. The receiving half of the channel stays alive in the pair but is
  // not read, because these tests look at results and files, not at progress.
  std::expected<void, RegistryError> pull(const std::string& base, const std::string& token,
                                          http::HttpClientOptions options = {}) {
    auto client = registry_client_new(base, token, options);
    // EXPECT and not ASSERT, because ASSERT returns without a value and so cannot be used in a
    // function that returns one.
    EXPECT_TRUE(client.has_value());
    asio::io_context context;
    auto channel = make_progress_channel(context.get_executor());
    return runtime::block_on(context, pull_model(*client, 60, store_, name_, channel.first));
  }

  // Answers the resolution with a manifest of one blob of this size, to download from the path.
  static void resolve_to_one_blob(testing::TestServer& server, std::uint64_t size,
                                  const std::string& path) {
    // The address is known once the server runs, so the JSON is put together here. The digest is
    // 64 times 'a' and does not belong to the bytes the tests send. A test therefore passes only
    // if the download fails for its own reason, before a digest comparison could report a
    // different error.
    std::string answer = R"({"manifest":{"config":{"media_type":"c","digest":"sha256:)" +
                         std::string(64, 'a') + R"(","size":)" + std::to_string(size) +
                         R"(,"url":")" + server.url(path) + R"("}}})";
    // The answer is captured by copy because the handler runs after this function has returned.
    server->Post("/v1/resolve", [answer](const httplib::Request&, httplib::Response& res) {
      res.set_content(answer, "application/json");
    });
  }

  // Counts whatever lies directly in the blob directory, temporary files included, so zero also
  // proves that no partial download stayed behind.
  std::size_t files_in_blobs() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(store_.blob_store.dir)) {
      ++count;
    }
    return count;
  }

  std::filesystem::path root_;
  ModelStore store_;
  ModelName name_{settings::registry_host, "library", "tiny", "latest"};
};

#ifdef QUORL_HAS_LOCAL_MARKETPLACE
TEST_F(PullOverHttpTest, PullsAModelFromTheLocalMarketplace) {
  std::string weights(6'000'000, '\0');
  for (std::size_t i = 0; i < weights.size(); ++i) {
    // A pattern with a period of 251 bytes: index 1 gives 131, index 2 gives 262 % 251 = 11.
    // Unlike a constant fill, it changes the digest if pieces are lost or swapped at most offsets.
    weights[i] = static_cast<char>(i * 131 % 251);
  }
  tools::MarketplaceOptions options;
  options.token = "tok";
  auto marketplace = tools::LocalMarketplace::start(
      {{"tiny",
        "latest",
        {tools::MarketplaceLayer::from_bytes("application/vnd.quorl.model", weights),
         tools::MarketplaceLayer::from_bytes("application/vnd.quorl.template", "{{ .Prompt }}")}}},
      options);
  ASSERT_TRUE(marketplace.has_value()) << marketplace.error();

  // The refusal comes first, on the same server and store, so the later success also shows that a
  // refused pull does not spoil the next one.
  auto refused = pull((*marketplace)->base_url(), "wrong");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(registry_error_display(refused.error()),
            "marketplace error: unauthorized (401 Unauthorized)");

  auto pulled = pull((*marketplace)->base_url(), "tok");
  ASSERT_TRUE(pulled.has_value()) << registry_error_display(pulled.error());
  auto manifest = read_manifest(store_.manifest_store, name_);
  ASSERT_TRUE(manifest.has_value());
  ASSERT_EQ(manifest->layers.size(), 2u);
  EXPECT_EQ(std::filesystem::file_size(blob_path(store_.blob_store, manifest->layers[0].digest)),
            weights.size());
  // Two layers and the config.
  EXPECT_EQ(files_in_blobs(), 3u);

  // The token must accompany the API calls under /v1/ and must not be sent with other requests,
  // such as blob downloads. The recorded list covers the refused pull too.
  for (const tools::RecordedRequest& request : (*marketplace)->requests()) {
    bool api = request.path.starts_with("/v1/");
    EXPECT_EQ(request.header("Authorization") != nullptr, api) << request.path;
  }
}

TEST_F(PullOverHttpTest, AGzipBombAnswerEndsThePullWithTheTooLargeError) {
  tools::MarketplaceOptions options;
  // 256 MiB once unpacked. The 64-bit type is given before the shift, as the option holds a byte
  // count.
  options.gzip_bomb = std::uint64_t{256} << 20;
  auto marketplace = tools::LocalMarketplace::start({}, options);
  ASSERT_TRUE(marketplace.has_value()) << marketplace.error();
  auto pulled = pull((*marketplace)->base_url(), "tok");
  ASSERT_FALSE(pulled.has_value());
  // The URL in the error is that of the resolve call, so the pull ended on the answer itself,
  // before there was a manifest to act on.
  EXPECT_EQ(registry_error_display(pulled.error()),
            "marketplace error: response body too large for url (" +
                (*marketplace)->base_url() + "/v1/resolve)");
  EXPECT_EQ(files_in_blobs(), 0u);
}
#endif

TEST_F(PullOverHttpTest, ABlobPastItsSizeFailsAtOnceAndLeavesNothingBehind) {
  testing::TestServer server;
  // Announces 1 MiB, while the handler below is ready to send up to 4 GiB.
  resolve_to_one_blob(server, 1'048'576, "/endless");
  // Without the size check this would fill 4 GiB of disk before the digest could fail.
  std::atomic<std::uint64_t> sent{0};
  // The handler runs on a server thread while the test waits in the pull, which is why the counter
  // it shares by reference is atomic.
  server->Get("/endless", [&](const httplib::Request&, httplib::Response& res) {
    res.set_chunked_content_provider(
        "application/octet-stream", [&](std::size_t offset, httplib::DataSink& sink) {
          // A finite end keeps the test from running forever if the client does not hang up: 4 GiB
          // is 65,536 pieces of 64 KiB.
          if (offset >= (std::uint64_t{4} << 30)) {
            sink.done();
            return true;
          }
          std::string piece(65536, 'x');
          // A failed write means the client has closed the connection. Returning false ends the
          // response, and the piece is not counted.
          if (!sink.write(piece.data(), piece.size())) {
            return false;
          }
          sent += piece.size();
          return true;
        });
  });
  auto pulled = pull(server.base(), "tok");
  ASSERT_FALSE(pulled.has_value());
  EXPECT_EQ(registry_error_display(pulled.error()),
            "marketplace error: response body too large for url (" + server.url("/endless") + ")");
  EXPECT_EQ(files_in_blobs(), 0u);
  // The bound is 1,024 pieces, far above the announced 16 but far below the full 65,536, so it
  // tells an early stop from a late one.
  EXPECT_LT(sent.load(), std::uint64_t{64} << 20);  // what the socket buffers took, at most
}

TEST_F(PullOverHttpTest, ABlobCutOffStalledOrTricklingFailsAndLeavesNothingBehind) {
  testing::TestServer server;
  resolve_to_one_blob(server, 5'000'000, "/blob");
  // Both flags are captured by reference and switch the one handler between cutting off, stalling
  // and trickling. They are changed between pulls, not during one. Trickling is tested first in
  // the handler, so stall can stay true for the last pull.
  bool stall = false;
  bool trickle = false;
  server->Get("/blob", [&](const httplib::Request&, httplib::Response& res) {
    // The full length is declared up front, so ending after 20 pieces of 100,000 bytes is a broken
    // body and not a short but complete one.
    res.set_content_provider(5'000'000, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (trickle) {
                                 std::this_thread::sleep_for(50ms);
                                 // At this rate the blob would take 250,000 seconds, yet the gaps
                                 // are just 50 ms. A limit on silence alone would not end it, so
                                 // the last pull relies on the low-speed window.
                                 return sink.write("x", 1);  // 20 bytes a second, never silent
                               }
                               if (offset >= 2'000'000) {
                                 if (stall) {
                                   server.stall();
                                 }
                                 return false;
                               }
                               std::string piece(100'000, 'x');
                               return sink.write(piece.data(), piece.size());
                             });
  });
  auto cut = pull(server.base(), "tok");
  ASSERT_FALSE(cut.has_value());
  EXPECT_EQ(
      registry_error_display(cut.error()),
      "marketplace error: request or response body error for url (" + server.url("/blob") + ")");
  EXPECT_EQ(files_in_blobs(), 0u);

  stall = true;
  http::HttpClientOptions quick;
  // Shortened so that the stalled pull fails quickly. The 4 s bound below leaves room for a slow
  // machine and still shows that the wait was cut short.
  quick.silence_timeout = 300ms;
  auto started = std::chrono::steady_clock::now();
  auto silent = pull(server.base(), "tok", quick);
  ASSERT_FALSE(silent.has_value());
  EXPECT_EQ(
      registry_error_display(silent.error()),
      "marketplace error: request or response body error for url (" + server.url("/blob") + ")");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 4s);
  EXPECT_EQ(files_in_blobs(), 0u);
  EXPECT_FALSE(std::filesystem::exists(manifest_path(store_.manifest_store, name_)));
  // Ends the stall before the next pull uses the same server.
  server.release();

  trickle = true;
  http::HttpClientOptions slow;
  slow.low_speed_window = 500ms;
  auto trickled = pull(server.base(), "tok", slow);
  ASSERT_FALSE(trickled.has_value());
  EXPECT_EQ(
      registry_error_display(trickled.error()),
      "marketplace error: request or response body error for url (" + server.url("/blob") + ")");
  EXPECT_EQ(files_in_blobs(), 0u);
}

}  // namespace
}  // namespace quorl
