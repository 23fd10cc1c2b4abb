/*
 * Drives pull_model against a scripted FakeRegistry and a real store on disk, without a network. A
 * test registers blobs, queues the answers and runs the pull: the first answer goes to the
 * resolution and later ones to the polls. It then compares the returned result, the exact order of
 * progress reports, the calls the registry recorded and the files in the store. The registry and
 * the report list keep growing across pulls, so a test that pulls repeatedly has to reset what it
 * compares afterwards.
 */
#include "quorl-registry/pull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_registry.h"
#include "quorl-core/manifest_store.h"
#include "quorl-registry/manifest_conversion.h"
#include "quorl/settings.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;
using testing::FakeRegistry;
using testing::pending;
using testing::ready;

PullProgress status(std::string text) {
  return PullProgress{PullProgress::Status{std::move(text)}};
}
// The total is the size stated by the descriptor, not the length of the bytes served. The two
// differ in the test with the misstated size.
PullProgress blob(const RemoteDescriptor& d, std::uint64_t done) {
  return PullProgress{PullProgress::Blob{digest_display(d.digest), d.size, done}};
}
PullProgress done() { return PullProgress{PullProgress::Done{}}; }

// Holds the store, the fake registry and the collected reports for one test. The directory carries
// the test's name, which keeps tests apart on disk.
class PullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ =
        std::filesystem::path(QUORL_TEST_BINARY_DIR) /
        ("pull-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::remove_all(root_);
    store_ = *open_model_store(root_);
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Runs the pull to its end and collects what it reported.
  std::expected<void, RegistryError> pull(std::uint64_t max_polls = 60,
                                          PullSettings settings = PullSettings{}) {
    asio::io_context context;
    auto [sender, receiver] = make_progress_channel(context.get_executor());
    // The pull finishes before the first report is received, so the channel has to hold all of its
    // reports until the loop below drains them.
    auto result = runtime::block_on(
        context, pull_model(registry_, max_polls, store_, name_, sender, settings));
    sender.close();  // the pull's own copies are gone with it: the channel ends after its reports
    // The lambda's closure holds the captured references the coroutine uses. It lives until the
    // end of this full expression, and block_on returns before that, so the captures stay valid
    // for the whole run.
    runtime::block_on(context, [&]() -> asio::awaitable<int> {
      while (auto report = co_await receiver.receive()) reports_.push_back(std::move(*report));
      co_return 0;
    }());
    // Returned after the draining, so the reports of a failed pull can be checked as well.
    return result;
  }

  std::string pull_error(std::uint64_t max_polls = 60) {
    auto result = pull(max_polls);
    return result ? "no error" : registry_error_display(result.error());
  }

  std::vector<std::string> blob_files() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(store_.blob_store.dir)) {
      names.push_back(entry.path().filename().string());
    }
    // Directory iteration has no fixed order, so the names are sorted before a comparison.
    std::sort(names.begin(), names.end());
    return names;
  }

  bool manifest_written() {
    return std::filesystem::exists(manifest_path(store_.manifest_store, name_));
  }

  std::filesystem::path root_;
  ModelStore store_;
  ModelName name_{settings::registry_host, "library", "llama3", "8b"};
  FakeRegistry registry_;
  std::vector<PullProgress> reports_;
};

TEST_F(PullTest, AReadyAnswerBringsEveryBlobAndTheManifest) {
  RemoteDescriptor config = registry_.add_blob(R"({"arch":"llama"})", "application/vnd.config");
  RemoteDescriptor weights = registry_.add_blob(std::string(10'000'000, 'w'), "application/gguf");
  RemoteManifest manifest{config, {weights}, License{"MIT", std::nullopt, CommercialUse::Allowed}};
  registry_.answers = {ready(manifest)};

  ASSERT_TRUE(pull().has_value());
  // The config comes before the layers. Even the 10,000,000-byte blob yields just a start and an
  // end report, and the manifest is announced after the last blob.
  EXPECT_EQ(reports_, (std::vector<PullProgress>{status("pulling manifest"), blob(config, 0),
                                                 blob(config, config.size), blob(weights, 0),
                                                 blob(weights, weights.size),
                                                 status("writing manifest"), done()}));
  EXPECT_EQ(registry_.resolved, std::vector<ModelName>{name_});
  EXPECT_TRUE(registry_.polled.empty());
  // Both downloads begin at byte 0.
  EXPECT_EQ(registry_.offsets, (std::vector<std::uint64_t>{0, 0}));
  EXPECT_EQ(read_manifest(store_.manifest_store, name_), manifest_for_store(manifest));
  std::vector<std::string> expected_files{digest_file_name(config.digest),
                                          digest_file_name(weights.digest)};
  std::sort(expected_files.begin(), expected_files.end());
  EXPECT_EQ(blob_files(), expected_files);
  EXPECT_EQ(std::filesystem::file_size(blob_path(store_.blob_store, weights.digest)), 10'000'000u);
}

TEST_F(PullTest, PendingAnswersShowTheirStageAndArePolledWithTheirJobId) {
  RemoteDescriptor config = registry_.add_blob("{}");
  // Six pending answers and a final one. The first comes from the resolution, so the six job ids
  // lead to six polls, each using the id of the answer just before it. An empty id is passed on as
  // it is.
  registry_.answers = {pending("j1", "queued"),
                       pending("", "ingesting"),
                       pending("j3", "Evaluating_License"),
                       pending("j4", "evaluating_license"),
                       pending("j5", "fetching_upstream"),
                       pending("j6", ""),
                       ready(RemoteManifest{config, {}, std::nullopt})};
  ASSERT_TRUE(pull().has_value());
  EXPECT_EQ(registry_.polled, (std::vector<std::string>{"j1", "", "j3", "j4", "j5", "j6"}));
  // Index 0 is "pulling manifest", so the six stage labels sit at 1 to 6.
  std::vector<PullProgress> labels(reports_.begin() + 1, reports_.begin() + 7);
  // Two stages share the label about upstream. A stage that is not recognised is shown unchanged:
  // the capitalised spelling keeps its underscore, and an empty stage gives an empty label.
  EXPECT_EQ(labels,
            (std::vector<PullProgress>{status("pulling from upstream"), status("importing model"),
                                       status("Evaluating_License"), status("evaluating license"),
                                       status("pulling from upstream"), status("")}));
  EXPECT_EQ(reports_.back(), done());
}

TEST_F(PullTest, StillPendingAfterMaxPollsTimesOut) {
  // Zero is a valid limit: the resolution is still made, and a pending answer then times out
  // without a poll.
  for (std::uint64_t max_polls : {0u, 3u}) {
    registry_ = FakeRegistry{};
    reports_.clear();
    // Ten answers are more than either limit uses, so the limit ends the pull and not an exhausted
    // script.
    for (int i = 0; i < 10; ++i) {
      registry_.answers.push_back(pending("job", "queued"));
    }
    EXPECT_EQ(pull_error(max_polls), "port-over timed out for llama3:8b");
    EXPECT_EQ(registry_.polled.size(), max_polls);
    std::vector<PullProgress> expected{status("pulling manifest")};
    // One label more than there are polls, because the resolution's own pending answer is shown
    // too. With a limit of 3 that makes 4 labels.
    expected.insert(expected.end(), max_polls + 1, status("pulling from upstream"));
    EXPECT_EQ(reports_, expected);
  }
}

TEST_F(PullTest, RefusalsEndThePullWithNothingMoreReported) {
  struct Case {
    std::vector<FakeRegistry::Answer> answers;
    std::string error;
  };
  // Covers a refusal or error straight from the resolution and the same after a pending answer,
  // since both paths have to end the pull alike.
  const Case cases[] = {
      {{ResolveOutcome{ResolveOutcome::NotFound{}}}, "model not found: llama3:8b"},
      {{pending("j", "queued"), ResolveOutcome{ResolveOutcome::NotFound{}}},
       "model not found: llama3:8b"},
      {{pending("j", "queued"),
        ResolveOutcome{ResolveOutcome::LicenseRefused{"no commercial use"}}},
       "license forbids commercial use: no commercial use"},
      {{std::unexpected(RegistryError::marketplace("unauthorized (401 Unauthorized)"))},
       "marketplace error: unauthorized (401 Unauthorized)"},
      {{pending("j", "ingesting"), std::unexpected(RegistryError::marketplace("boom"))},
       "marketplace error: boom"},
  };
  for (const Case& c : cases) {
    registry_ = FakeRegistry{};
    reports_.clear();
    registry_.answers.assign(c.answers.begin(), c.answers.end());
    EXPECT_EQ(pull_error(), c.error);
    // The last report is checked instead of the whole list, as the cases differ in how many stages
    // they show. "pulling manifest" is reported first, so the list is not empty.
    EXPECT_NE(reports_.back(), status("writing manifest"));
    EXPECT_NE(reports_.back(), done());
    EXPECT_FALSE(manifest_written());
  }
}

TEST_F(PullTest, TheWaitBetweenPollsIsATimerWithACap) {
  RemoteDescriptor config = registry_.add_blob("{}");
  // The second wait is the largest unsigned 64-bit number. Turned directly into a signed 64-bit
  // count it would become -1 and the wait would be skipped, so the cap has to apply before such a
  // conversion.
  registry_.answers = {pending("a", "queued", 1), pending("b", "queued", 18446744073709551615u),
                       ready(RemoteManifest{config, {}, std::nullopt})};
  PullSettings settings;
  settings.max_poll_wait = 100ms;
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(pull(60, settings).has_value());
  auto elapsed = std::chrono::steady_clock::now() - started;
  EXPECT_GE(elapsed, 200ms);  // both waits capped at 100 ms, neither skipped
  // Loose on purpose for slow machines, yet it would catch a wait that ignored the cap.
  EXPECT_LT(elapsed, 5s);
}

TEST_F(PullTest, BlobsAlreadyStoredOrListedTwiceAreNotFetchedAgain) {
  RemoteDescriptor config = registry_.add_blob("config");
  RemoteDescriptor layer = registry_.add_blob("layer");
  // Puts the config in the store beforehand, so the pull finds it there without having fetched it.
  ASSERT_TRUE(blob_store_put_bytes(
      store_.blob_store, std::as_bytes(std::span(std::string_view("config"))), config.digest));
  // The config is listed again as a layer, and the layer is listed twice. Presence is checked when
  // a blob's turn comes: the layer is fetched the first time and found in the store the second
  // time.
  registry_.answers = {ready(RemoteManifest{config, {layer, config, layer}, std::nullopt})};
  ASSERT_TRUE(pull().has_value());
  EXPECT_EQ(registry_.fetched, std::vector<std::string>{digest_display(layer.digest)});
  EXPECT_EQ(reports_,
            (std::vector<PullProgress>{status("pulling manifest"),
                                       status("already have " + digest_display(config.digest)),
                                       blob(layer, 0), blob(layer, layer.size),
                                       status("already have " + digest_display(config.digest)),
                                       status("already have " + digest_display(layer.digest)),
                                       status("writing manifest"), done()}));
  // Repeated layers are skipped for downloading but stay in the manifest.
  EXPECT_EQ(read_manifest(store_.manifest_store, name_)->layers.size(), 3u);

  // Everything present: the manifest is written anew all the same.
  std::filesystem::remove(manifest_path(store_.manifest_store, name_));
  registry_.answers = {ready(RemoteManifest{config, {layer}, std::nullopt})};
  reports_.clear();
  ASSERT_TRUE(pull().has_value());
  // Still 1 from the first pull, because the registry was not reset; the second pull added no
  // fetch.
  EXPECT_EQ(registry_.fetched.size(), 1u);
  EXPECT_TRUE(manifest_written());
  // "pulling manifest", two "already have" lines, "writing manifest" and done.
  EXPECT_EQ(reports_.size(), 5u);
}

TEST_F(PullTest, AnEmptyBlobAndAMisstatedSize) {
  RemoteDescriptor empty = registry_.add_blob("");
  RemoteDescriptor layer = registry_.add_blob("twelve bytes");
  layer.size = 99;  // wrong, but the digest stands
  registry_.answers = {ready(RemoteManifest{empty, {layer}, std::nullopt})};
  ASSERT_TRUE(pull().has_value());
  // An empty blob still gets both a start and an end report, which look the same: 0 of 0.
  EXPECT_EQ(reports_[1], blob(empty, 0));
  EXPECT_EQ(reports_[2], blob(empty, 0));
  // The end report repeats the stated 99 although 12 bytes arrived. A body shorter than stated is
  // accepted as long as its digest matches.
  EXPECT_EQ(reports_[4], (PullProgress{PullProgress::Blob{digest_display(layer.digest), 99, 99}}));
  EXPECT_EQ(std::filesystem::file_size(blob_path(store_.blob_store, empty.digest)), 0u);
}

TEST_F(PullTest, ADigestMismatchKeepsEarlierBlobsAndWritesNoManifest) {
  RemoteDescriptor config = registry_.add_blob("config");
  RemoteDescriptor layer = registry_.add_blob("expected bytes");
  Digest announced = layer.digest;
  // Swaps the bytes stored under the announced digest, so the download itself succeeds and the
  // mismatch appears when the content is checked.
  registry_.blobs[announced.hex()] = "other bytes";
  registry_.answers = {ready(RemoteManifest{config, {layer}, std::nullopt})};
  EXPECT_EQ(pull_error(), "storage error: digest mismatch: expected " + digest_display(announced) +
                              ", got " + digest_display(testing::digest_of("other bytes")));
  // The layer has a start report but no end report, as the end is reported after the digest has
  // been accepted.
  EXPECT_EQ(reports_, (std::vector<PullProgress>{status("pulling manifest"), blob(config, 0),
                                                 blob(config, config.size), blob(layer, 0)}));
  // The config was complete before the failure and is kept, so a later pull can skip it. The
  // rejected bytes leave no file.
  EXPECT_EQ(blob_files(), std::vector<std::string>{digest_file_name(config.digest)});
  EXPECT_FALSE(manifest_written());
}

TEST_F(PullTest, AFailedDownloadLeavesNoTemporaryFile) {
  RemoteDescriptor layer = registry_.add_blob(std::string(9'000'000, 'x'));
  // Breaks off after 5,000,000 of 9,000,000 bytes, when part of the blob has already been
  // delivered.
  registry_.fail_after_bytes = 5'000'000;
  registry_.answers = {ready(RemoteManifest{layer, {}, std::nullopt})};
  EXPECT_EQ(pull_error(),
            "marketplace error: request or response body error for url (http://blob)");
  // The listing does not filter by name, so a leftover temporary file would show here too.
  EXPECT_TRUE(blob_files().empty());
  EXPECT_FALSE(manifest_written());
}

TEST_F(PullTest, AGoneReceiverDoesNotStopThePull) {
  RemoteDescriptor config = registry_.add_blob("config");
  registry_.answers = {pending("j", "queued"), ready(RemoteManifest{config, {}, std::nullopt})};
  asio::io_context context;
  // The receiver is moved into the inner scope and destroyed there, before the pull starts. Each
  // report then goes to a channel nobody reads, and the pull has to carry on through the poll, the
  // download and the manifest.
  auto channel = make_progress_channel(context.get_executor());
  { auto receiver = std::move(channel.second); }
  auto result = runtime::block_on(context, pull_model(registry_, 60, store_, name_, channel.first));
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(manifest_written());
  EXPECT_TRUE(blob_exists(store_.blob_store, config.digest));
}

}  // namespace
}  // namespace quorl
