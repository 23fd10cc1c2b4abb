// The engine worker end to end: a real worker thread with real channels, a local marketplace on
// 127.0.0.1 serving a generated scripted model, the model store on disk and llama.cpp.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <ostream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#ifndef _WIN32
#include "support/run_program.h"
#endif
#include "support/scoped_env.h"
#include "quorl-backend-llamacpp/llama_cpp_backend.h"
#include "quorl-app/chat_app.h"
#include "quorl-backend-llamacpp/llama_cpp_model.h"
#include "quorl-backend-llamacpp/model_check.h"
#include "quorl-backend-llamacpp/model_check_parameters.h"
#include "quorl-app/model_check_file.h"
#include "quorl-app/engine_worker.h"
#include "quorl-app/pull_job.h"
#include "quorl-core/digest.h"
#include "quorl-core/manifest.h"
#include "quorl-core/manifest_store.h"
#include "quorl-core/model_name.h"
#include "quorl-core/model_store.h"
#include "support/scratch_dir.h"
#include "test_model.h"
#include "tools/marketplace/local_marketplace.h"

namespace quorl {

// Readable events in failure messages.
void PrintTo(const WorkerEvent& event, std::ostream* out) {
  struct Print {
    std::ostream& out;
    void operator()(const WorkerEvent::Catalog& e) const {
      out << "Catalog{";
      for (const auto& entry : e.entries) out << '"' << entry << "\" ";
      out << '}';
    }
    void operator()(const WorkerEvent::CatalogError& e) const {
      out << "CatalogError{\"" << e.text << "\"}";
    }
    void operator()(const WorkerEvent::Status& e) const { out << "Status{\"" << e.text << "\"}"; }
    void operator()(const WorkerEvent::ModelLoaded& e) const {
      out << "ModelLoaded{\"" << e.name << "\"}";
    }
    void operator()(const WorkerEvent::Token& e) const { out << "Token{\"" << e.piece << "\"}"; }
    void operator()(const WorkerEvent::Done&) const { out << "Done"; }
    void operator()(const WorkerEvent::Error& e) const { out << "Error{\"" << e.text << "\"}"; }
  };
  std::visit(Print{*out}, event.value);
}

namespace {

using namespace std::chrono_literals;

constexpr auto event_timeout = 60s;

const std::string reply = "Hello! I am a tiny scripted model.";
const std::string model_ref = "tiny";  // library/tiny:latest on the default registry host

// The window as the worker sees it: counts wake-ups and can run a hook in them (on the worker
// thread, right after an event was sent).
class FakeGui final {
 public:
  void request_repaint() {
    const int count = ++repaints;
    std::function<void()> hook;
    {
      std::lock_guard lock(mutex_);
      if (count > hook_after_) hook = hook_;
    }
    if (hook) hook();
  }
  // Runs `hook` in every repaint request after the first `after` ones. A repaint follows its
  // event, so the repaint of an event that the test has already received may still be to come.
  void set_hook(int after, std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    hook_after_ = after;
    hook_ = std::move(hook);
  }

  std::atomic<int> repaints = 0;

 private:
  std::mutex mutex_;
  int hook_after_ = 0;
  std::function<void()> hook_;
};

// A model file written into `folder` by `write`; a failure ends the test program.
template <class Write>
std::filesystem::path written_model(const ScratchDir& folder, const char* name, Write write) {
  auto file = folder.path() / name;
  if (auto written = write(file); !written) {
    ADD_FAILURE() << "model generation failed: " << written.error();
    std::abort();
  }
  return file;
}

// The scripted model's weight file, made once per test program in a folder of its own (ctest
// runs the tests of this program as parallel processes).
const std::filesystem::path& model_file() {
  static const ScratchDir folder;
  static const std::filesystem::path path =
      written_model(folder, "reply.gguf", [](const std::filesystem::path& file) {
        return testmodels::write_chat_reply_model(file, reply);
      });
  return path;
}

// The same model with two equal vocabulary entries: llama.cpp aborts while loading it.
const std::filesystem::path& damaged_model_file() {
  static const ScratchDir folder;
  static const std::filesystem::path path =
      written_model(folder, "damaged.gguf", [](const std::filesystem::path& file) {
        testmodels::ModelCommon common;
        common.damage = testmodels::Damage::DuplicateToken;
        return testmodels::write_chat_reply_model(file, reply, common);
      });
  return path;
}

// The model's layers as the marketplace serves them: weights, chat template and parameters.
std::vector<tools::MarketplaceLayer> model_layers() {
  return {
      tools::MarketplaceLayer::from_file("application/vnd.quorl.layer.gguf", model_file()),
      tools::MarketplaceLayer::from_bytes("application/vnd.quorl.layer.template",
                                          testmodels::vocab_chat_template().value()),
      tools::MarketplaceLayer::from_bytes("application/vnd.quorl.layer.params",
                                          R"({"temperature":0.7})"),
  };
}

// The engine worker on its own thread, with the test holding the GUI's ends of both channels.
class WorkerThread {
 public:
  WorkerThread(std::string marketplace_url, std::filesystem::path data_folder,
               std::shared_ptr<FakeGui> gui, std::stop_token window_gone = {})
      : gui_(std::move(gui)) {
    auto [command_tx, command_rx] = make_channel<WorkerCommand>();
    auto [event_tx, event_rx] = make_channel<WorkerEvent>();
    commands_ = std::move(command_tx);
    events_ = std::move(event_rx);
    ended_ = ended_promise_.get_future();
    thread_ = std::thread([events = std::move(event_tx), commands = std::move(command_rx),
                           wake = WakeUp([gui = gui_] { gui->request_repaint(); }),
                           settings = WorkerSettings{std::move(marketplace_url),
                                                     std::move(data_folder), window_gone},
                           ended = &ended_promise_]() mutable {
      engine_worker(std::move(events), std::move(commands), std::move(wake), std::move(settings));
      ended->set_value();
    });
  }
  WorkerThread(const WorkerThread&) = delete;
  WorkerThread& operator=(const WorkerThread&) = delete;
  ~WorkerThread() {
    close_commands();
    if (wait_ended()) {
      thread_.join();
    } else {
      ADD_FAILURE() << "the worker did not end";
      thread_.detach();
    }
  }

  const CommandSender& commands() const { return commands_; }
  void send(WorkerCommand command) { ASSERT_TRUE(commands_.send(std::move(command)).has_value()); }

  // The next event, waiting for it up to the time limit.
  std::optional<WorkerEvent> next_event() {
    auto deadline = std::chrono::steady_clock::now() + event_timeout;
    for (;;) {
      auto event = events_.try_recv();
      if (event) {
        ++received_;
        return std::move(*event);
      }
      if (event.error() == RecvError::Disconnected || std::chrono::steady_clock::now() > deadline) {
        return std::nullopt;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  int events_received() const { return received_; }

  // Every event up to and including the first that ends a command (ModelLoaded, Done, Error).
  std::vector<WorkerEvent> events_of_one_command() {
    std::vector<WorkerEvent> got;
    while (auto event = next_event()) {
      got.push_back(*event);
      if (std::holds_alternative<WorkerEvent::ModelLoaded>(event->value) ||
          std::holds_alternative<WorkerEvent::Done>(event->value) ||
          std::holds_alternative<WorkerEvent::Error>(event->value)) {
        return got;
      }
    }
    ADD_FAILURE() << "no event within the time limit";
    return got;
  }

  // The GUI's ends of both channels, for an application that takes the test's place.
  std::pair<CommandSender, EventReceiver> hand_over_gui_ends() {
    return {std::move(commands_), std::move(events_)};
  }

  void close_commands() { commands_ = CommandSender(); }
  void drop_events() { EventReceiver gone = std::move(events_); }
  bool wait_ended() { return ended_.wait_for(event_timeout) == std::future_status::ready; }
  bool ended_now() { return ended_.wait_for(0s) == std::future_status::ready; }
  std::size_t events_left() {
    std::size_t n = 0;
    while (events_.try_recv()) ++n;
    return n;
  }

 private:
  std::shared_ptr<FakeGui> gui_;
  CommandSender commands_;
  EventReceiver events_;
  int received_ = 0;
  std::promise<void> ended_promise_;
  std::future<void> ended_;
  std::thread thread_;
};

WorkerEvent status(std::string text) { return WorkerEvent::Status{std::move(text)}; }

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string pieces_of(const std::vector<WorkerEvent>& events) {
  std::string text;
  for (const auto& event : events) {
    if (const auto* token = std::get_if<WorkerEvent::Token>(&event.value)) text += token->piece;
  }
  return text;
}

class WorkerE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::MarketplaceOptions options;
    options.token = token;  // resolution and minting must carry it
    auto started = tools::LocalMarketplace::start({{"library/tiny", "latest", model_layers()}},
                                                  std::move(options));
    ASSERT_TRUE(started.has_value()) << started.error();
    market_ = std::move(*started);
    worker_ = std::make_unique<WorkerThread>(market_->base_url(), data_folder(), gui_);
  }

  void TearDown() override { worker_.reset(); }

  std::filesystem::path data_folder() const { return data_.path() / "quorl"; }

  // The manifest that the pull wrote into the store.
  Manifest stored_manifest() const {
    auto store = open_model_store(data_folder() / "models");
    EXPECT_TRUE(store.has_value());
    auto manifest = read_manifest(store->manifest_store, parse_model_name(model_ref).value());
    EXPECT_TRUE(manifest.has_value()) << store_error_display(manifest.error());
    return manifest.value_or(Manifest{});
  }

  static std::vector<Descriptor> blobs_of(const Manifest& manifest) {
    std::vector<Descriptor> blobs{manifest.config};
    blobs.insert(blobs.end(), manifest.layers.begin(), manifest.layers.end());
    return blobs;
  }

  // The events of a load whose blobs are all downloaded, or all found in the store.
  static std::vector<WorkerEvent> load_events(const std::string& name, const Manifest& manifest,
                                              bool in_store) {
    std::vector<WorkerEvent> expected{status("Pulling " + name + " from the marketplace\u2026"),
                                      status("pulling manifest")};
    for (const Descriptor& blob : blobs_of(manifest)) {
      if (in_store) {
        expected.push_back(status("already have " + digest_display(blob.digest)));
        continue;
      }
      const std::string mb = megabytes_text(blob.size);
      expected.push_back(status("Downloading\u2026 0 / " + mb + " MB"));
      expected.push_back(status("Downloading\u2026 " + mb + " / " + mb + " MB"));
    }
    expected.push_back(status("writing manifest"));
    expected.push_back(status("Downloaded."));
    expected.push_back(status("Loading " + name + " into llama.cpp\u2026"));
    expected.push_back(WorkerEvent::ModelLoaded{name});
    return expected;
  }

  std::size_t blob_downloads() const {
    const auto requests = market_->requests();
    return std::count_if(requests.begin(), requests.end(), [](const tools::RecordedRequest& r) {
      return r.path.starts_with("/blobs/");
    });
  }

  // A first load of the model; every blob comes from the marketplace.
  void load_model() {
    worker_->send(WorkerCommand::LoadModel{token, model_ref});
    const auto events = worker_->events_of_one_command();
    const Manifest manifest = stored_manifest();
    ASSERT_EQ(events, load_events(model_ref, manifest, false));
    ASSERT_EQ(manifest.layers.size(), 3u);
    EXPECT_EQ(manifest.layers[0].size, std::filesystem::file_size(model_file()));
  }

  // The repaint follows its event, so the last one may still be on its way.
  bool wait_for_repaints(std::size_t count) const {
    for (auto waited = 0ms; waited < 10s; waited += 10ms) {
      if (gui_->repaints == static_cast<int>(count)) return true;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << gui_->repaints << " repaints, expected " << count;
    return false;
  }

  static StopFlag new_stop_flag() { return std::make_shared<std::atomic<bool>>(false); }

  static constexpr const char* token = "test-token";

  ScratchDir data_;
  std::unique_ptr<tools::LocalMarketplace> market_;
  std::shared_ptr<FakeGui> gui_ = std::make_shared<FakeGui>();
  std::unique_ptr<WorkerThread> worker_;
};

TEST_F(WorkerE2e, FirstLoadPullsEveryBlobAndASecondLoadFindsThemInTheStore) {
  load_model();
  EXPECT_EQ(blob_downloads(), 4u);
  const std::size_t first_events = load_events(model_ref, stored_manifest(), false).size();

  worker_->send(WorkerCommand::LoadModel{token, model_ref});
  const auto expected = load_events(model_ref, stored_manifest(), true);
  EXPECT_EQ(worker_->events_of_one_command(), expected);
  EXPECT_EQ(blob_downloads(), 4u);

  // Every event came with its own repaint request.
  EXPECT_TRUE(wait_for_repaints(first_events + expected.size()));
}

// The weight file's check is remembered in the data folder by the blob's digest, with the
// library and the load's parameters; a later load finds it there.
TEST_F(WorkerE2e, ALoadRemembersTheWeightFilesCheckByItsDigest) {
  load_model();
  ModelCheckFile record(data_folder());
  const ModelCheckKey key{
      digest_display(stored_manifest().layers[0].digest), model_check_library(),
      model_check_parameters(model_params_for({}), context_params_for(2048, std::nullopt))
          .value()};
  EXPECT_TRUE(record.passed(key));
  const std::string first = read_text(record.path());
  worker_->send(WorkerCommand::LoadModel{token, model_ref});
  EXPECT_EQ(worker_->events_of_one_command().back(),
            WorkerEvent(WorkerEvent::ModelLoaded{model_ref}));
  EXPECT_EQ(read_text(record.path()), first);
}

// Once the window has gone, a load gives its check up and fails; nothing is remembered.
TEST_F(WorkerE2e, ALoadWhoseWindowHasGoneGivesItsCheckUp) {
  worker_.reset();
  std::stop_source window_gone;
  worker_ = std::make_unique<WorkerThread>(market_->base_url(), data_folder(), gui_,
                                           window_gone.get_token());
  // The pull is not given up: the model is in the store for the next start.
  window_gone.request_stop();
  worker_->send(WorkerCommand::LoadModel{token, model_ref});
  const auto events = worker_->events_of_one_command();
  EXPECT_EQ(stored_manifest().layers.size(), 3u);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[events.size() - 2], status("Loading tiny into llama.cpp\u2026"));
  const auto* error = std::get_if<WorkerEvent::Error>(&events.back().value);
  ASSERT_NE(error, nullptr);
  EXPECT_THAT(error->text, testing::StartsWith("failed to load model: loading "));
  EXPECT_THAT(error->text, testing::EndsWith(": the check of the file was given up"));
  EXPECT_FALSE(std::filesystem::exists(ModelCheckFile(data_folder()).path()));
}

TEST_F(WorkerE2e, GenerationStreamsTheRepliesPiecesAndEndsWithDone) {
  load_model();
  for (int round = 0; round < 2; ++round) {  // a successful generation keeps the model
    worker_->send(WorkerCommand::Generate{
        {{"user", "Hi"}, {"assistant", reply}}, "Who are you?", new_stop_flag()});
    const auto events = worker_->events_of_one_command();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.back(), WorkerEvent(WorkerEvent::Done{}));
    EXPECT_TRUE(std::all_of(events.begin(), events.end() - 1, [](const WorkerEvent& event) {
      return std::holds_alternative<WorkerEvent::Token>(event.value);
    }));
    EXPECT_EQ(pieces_of(events), reply);
  }
}

TEST_F(WorkerE2e, StopFlagSetAfterTheFirstPieceEndsTheGeneration) {
  load_model();
  const StopFlag stop = new_stop_flag();
  // Runs on the worker thread right after the first piece has been sent.
  gui_->set_hook(worker_->events_received(), [stop] { stop->store(true); });
  worker_->send(WorkerCommand::Generate{{}, "Hi", stop});
  const auto events = worker_->events_of_one_command();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<WorkerEvent::Token>(events[0].value));
  EXPECT_EQ(events[1], WorkerEvent(WorkerEvent::Done{}));
  EXPECT_LT(pieces_of(events).size(), reply.size());
}

TEST_F(WorkerE2e, LoadModelSentDuringAGenerationIsHandledAfterItsDone) {
  load_model();
  bool sent = false;
  const CommandSender& commands = worker_->commands();
  gui_->set_hook(worker_->events_received(), [&] {
    if (std::exchange(sent, true)) return;
    (void)commands.send(WorkerCommand::LoadModel{token, model_ref});
  });
  worker_->send(WorkerCommand::Generate{{}, "Hi", new_stop_flag()});
  const auto generation = worker_->events_of_one_command();
  EXPECT_EQ(generation.back(), WorkerEvent(WorkerEvent::Done{}));
  EXPECT_EQ(pieces_of(generation), reply);
  EXPECT_TRUE(sent);

  const auto load = worker_->events_of_one_command();
  ASSERT_FALSE(load.empty());
  EXPECT_EQ(load.front(), status("Pulling tiny from the marketplace\u2026"));
  EXPECT_EQ(load.back(), WorkerEvent(WorkerEvent::ModelLoaded{"tiny"}));
  gui_->set_hook(0, nullptr);
}

// A weight file that makes llama.cpp abort ends the load in its error; the worker, and the
// process, go on and load the next model.
TEST_F(WorkerE2e, DamagedWeightFileEndsInTheLoadErrorAndTheNextModelLoads) {
  worker_.reset();
  auto broken_layers = model_layers();
  broken_layers[0] =
      tools::MarketplaceLayer::from_file("application/vnd.quorl.layer.gguf", damaged_model_file());
  tools::MarketplaceOptions options;
  options.token = token;
  auto started = tools::LocalMarketplace::start(
      {{"library/broken", "latest", broken_layers}, {"library/tiny", "latest", model_layers()}},
      std::move(options));
  ASSERT_TRUE(started.has_value()) << started.error();
  market_ = std::move(*started);
  worker_ = std::make_unique<WorkerThread>(market_->base_url(), data_folder(), gui_);

  worker_->send(WorkerCommand::LoadModel{token, "broken"});
  const auto failed = worker_->events_of_one_command();
  ASSERT_GE(failed.size(), 2u);
  EXPECT_EQ(failed[failed.size() - 2], status("Loading broken into llama.cpp\u2026"));
  const auto* error = std::get_if<WorkerEvent::Error>(&failed.back().value);
  ASSERT_NE(error, nullptr);
  EXPECT_THAT(error->text, testing::StartsWith("failed to load model: loading " +
                                               (data_folder() / "models" / "blobs").string()));
  EXPECT_THAT(error->text,
              testing::HasSubstr(": llama.cpp aborted while reading the file: llama-vocab.cpp:"));
  EXPECT_THAT(error->text,
              testing::EndsWith("GGML_ASSERT(id_to_token.size() == token_to_id.size()) failed"));

  worker_->send(WorkerCommand::Generate{{}, "Hi", new_stop_flag()});
  EXPECT_EQ(worker_->events_of_one_command(),
            std::vector<WorkerEvent>{WorkerEvent::Error{"load a model first"}});

  // The template and parameters are in the store already: the same blobs as the broken model's.
  worker_->send(WorkerCommand::LoadModel{token, model_ref});
  EXPECT_EQ(worker_->events_of_one_command().back(),
            WorkerEvent(WorkerEvent::ModelLoaded{model_ref}));
  worker_->send(WorkerCommand::Generate{{}, "Hi", new_stop_flag()});
  const auto generation = worker_->events_of_one_command();
  EXPECT_EQ(generation.back(), WorkerEvent(WorkerEvent::Done{}));
  EXPECT_EQ(pieces_of(generation), reply);
}

#ifndef _WIN32  // the report channel named here is a descriptor
// The shipped program, started as the helper that tries a weight file (its report channel here is
// its standard error), does that and ends instead of opening its window.
TEST(ShippedProgram, AnswersAsTheHelperThatTriesAWeightFile) {
  const ScratchDir folder;
  const auto report = folder.path() / "report.txt";
  const auto run = [&](const std::filesystem::path& model) {
    ProgramRun helper;
    helper.program = QUORL_CHAT_PROGRAM;
    helper.args = {"--quorl-helper", "model-check", "2", model.string(),
                   model_check_parameters(model_params_for({}), context_params_for(2048, 3)).value()};
    helper.stderr_file = report;
    return run_program(helper);
  };
  EXPECT_EQ(run(model_file()), 0);
  EXPECT_EQ(run(damaged_model_file()), 3);
  std::ifstream file(report);
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_THAT(text, testing::HasSubstr("GGML_ASSERT(id_to_token.size() == token_to_id.size())"));
}
#endif

TEST_F(WorkerE2e, GenerateWithoutAModelAsksForALoad) {
  worker_->send(WorkerCommand::Generate{{}, "Hi", new_stop_flag()});
  EXPECT_EQ(worker_->events_of_one_command(),
            std::vector<WorkerEvent>{WorkerEvent::Error{"load a model first"}});
}

TEST_F(WorkerE2e, BlankTokenCreatesNothingAndReleasesTheHeldModel) {
  const std::string blank_token_error =
      "open \u2699 Settings and paste your marketplace token first";
  worker_->send(WorkerCommand::LoadModel{" \t\u3000", model_ref});
  EXPECT_EQ(worker_->events_of_one_command(),
            std::vector<WorkerEvent>{WorkerEvent::Error{blank_token_error}});
  EXPECT_FALSE(std::filesystem::exists(data_folder()));
  EXPECT_EQ(market_->requests().size(), 0u);

  load_model();
  worker_->send(WorkerCommand::LoadModel{"  ", model_ref});
  EXPECT_EQ(worker_->events_of_one_command(),
            std::vector<WorkerEvent>{WorkerEvent::Error{blank_token_error}});
  worker_->send(WorkerCommand::Generate{{}, "Hi", new_stop_flag()});
  EXPECT_EQ(worker_->events_of_one_command(),
            std::vector<WorkerEvent>{WorkerEvent::Error{"load a model first"}});
}

TEST_F(WorkerE2e, TokenWithBlanksAroundGoesToTheMarketplaceAsGiven) {
  // Only a blank token is refused; any other goes out untrimmed, so this one is not accepted.
  worker_->send(WorkerCommand::LoadModel{std::string(" \t") + token, model_ref});
  const auto events = worker_->events_of_one_command();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], status("Pulling tiny from the marketplace\u2026"));
  EXPECT_TRUE(std::holds_alternative<WorkerEvent::Error>(events[2].value));
  const auto requests = market_->requests();
  ASSERT_FALSE(requests.empty());
  const std::string* authorization = requests[0].header("Authorization");
  ASSERT_NE(authorization, nullptr);
  EXPECT_EQ(*authorization, std::string("Bearer  \t") + token);
}

TEST_F(WorkerE2e, InvalidNameFailsBeforeAnyRequest) {
  worker_->send(WorkerCommand::LoadModel{token, "../tiny"});
  EXPECT_EQ(worker_->events_of_one_command(),
            std::vector<WorkerEvent>{WorkerEvent::Error{"invalid model name: ../tiny"}});
  EXPECT_EQ(market_->requests().size(), 0u);
}

TEST_F(WorkerE2e, UnknownModelFailsAfterTheFirstPullStatus) {
  worker_->send(WorkerCommand::LoadModel{token, "nosuch"});
  EXPECT_EQ(worker_->events_of_one_command(),
            (std::vector<WorkerEvent>{status("Pulling nosuch from the marketplace\u2026"),
                                      status("pulling manifest"),
                                      WorkerEvent::Error{"model not found: nosuch:latest"}}));
}

TEST_F(WorkerE2e, StoredModelIsNotLoadedWhenTheMarketplaceIsUnreachable) {
  load_model();
  market_.reset();
  worker_->send(WorkerCommand::LoadModel{token, model_ref});
  const auto events = worker_->events_of_one_command();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0], status("Pulling tiny from the marketplace\u2026"));
  EXPECT_EQ(events[1], status("pulling manifest"));
  const auto* error = std::get_if<WorkerEvent::Error>(&events[2].value);
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->text.starts_with("marketplace error: ")) << error->text;
}

TEST_F(WorkerE2e, FetchCatalogAnswersWithTheEntries) {
  worker_->send(WorkerCommand::FetchCatalog{});
  EXPECT_EQ(worker_->next_event(),
            std::optional<WorkerEvent>(WorkerEvent::Catalog{{"tiny:latest"}}));
}

TEST_F(WorkerE2e, ClosedCommandChannelEndsTheWorkerAndReleasesTheEngine) {
  load_model();
  worker_->close_commands();
  ASSERT_TRUE(worker_->wait_ended());
  // The held model and the worker's backend handle are gone: the library can be set up again.
  auto backend = init_llama_backend();
  EXPECT_TRUE(backend.has_value());
}

TEST_F(WorkerE2e, GuiGoneDuringALoadStillCompletesThePull) {
  worker_->drop_events();
  worker_->send(WorkerCommand::LoadModel{token, model_ref});
  worker_->send(WorkerCommand::Generate{{}, "Hi", new_stop_flag()});
  worker_->close_commands();
  ASSERT_TRUE(worker_->wait_ended());
  EXPECT_EQ(stored_manifest().layers.size(), 3u);
  EXPECT_EQ(blob_downloads(), 4u);
  // Status lines, the load's end, every piece and Done: each with its repaint.
  EXPECT_GT(gui_->repaints,
            static_cast<int>(load_events(model_ref, stored_manifest(), false).size()) + 1);
}

TEST_F(WorkerE2e, EngineStartFailureEndsTheWorkerWithoutARepaint) {
  worker_.reset();
  auto held = init_llama_backend();
  ASSERT_TRUE(held.has_value());
  WorkerThread worker(market_->base_url(), data_folder(), gui_);
  EXPECT_EQ(worker.next_event(),
            std::optional<WorkerEvent>(WorkerEvent::Error{
                "llama.cpp init: failed to load model: llama.cpp backend init failed: "
                "BackendAlreadyInitialized"}));
  EXPECT_TRUE(worker.wait_ended());
  EXPECT_EQ(gui_->repaints, 0);
  // Nobody reads commands any more.
  EXPECT_FALSE(worker.commands().send(WorkerCommand::FetchCatalog{}).has_value());
}

// Random weights: a model whose every draw of the sampler tells in the text.
const std::filesystem::path& random_model_file() {
  static const ScratchDir folder;
  static const std::filesystem::path path =
      written_model(folder, "random.gguf", [](const std::filesystem::path& file) {
        testmodels::RandomModelSpec spec;
        spec.type = testmodels::WeightType::F16;
        return testmodels::write_random_model(file, spec);
      });
  return path;
}

TEST(RetryE2e, EachRetryOnARandomModelRegeneratesAnotherAnswer) {
  ScratchDir root;
  // Saving the token after the load makes its protection key: in the scratch folder.
  ScopedEnv key_home{"XDG_CONFIG_HOME", (root.path() / "config").string()};
  tools::MarketplaceOptions options;
  options.token = "test-token";
  auto market = tools::LocalMarketplace::start(
      {{"library/random", "latest",
        {tools::MarketplaceLayer::from_file("application/vnd.quorl.layer.gguf",
                                            random_model_file())}}},
      std::move(options));
  ASSERT_TRUE(market.has_value()) << market.error();
  const std::filesystem::path data = root.path() / "quorl";
  WorkerThread worker((*market)->base_url(), data, std::make_shared<FakeGui>());
  auto [commands, events] = worker.hand_over_gui_ends();
  Conversation story = Conversation::make("random");
  story.messages = {{"user", "Once upon a time"}, {"assistant", "there was"}};
  ChatApp app("test-token", std::move(commands), std::move(events), std::vector{story}, data);

  // Takes in the worker's events until `done` holds.
  const auto pump = [&](const std::function<bool()>& done) {
    for (auto waited = 0ms; waited < event_timeout; waited += 5ms) {
      app.take_events();
      if (done()) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  app.model_name = "random";
  app.start_model_load();
  ASSERT_TRUE(pump([&] { return !app.loading; }));
  ASSERT_EQ(app.loaded_model, std::optional<std::string>("random")) << app.status;

  // Each retry is stopped once its answer has some length, which is plenty to tell them apart.
  std::vector<std::string> answers;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(app.retry_shown());
    app.retry();
    ASSERT_TRUE(app.generating) << app.status;
    const auto answer = [&] { return app.conversations[0].messages.back().content; };
    ASSERT_TRUE(pump([&] {
      if (answer().size() >= 48 && !app.stop->load()) app.stop_generation();
      return !app.generating;
    }));
    EXPECT_EQ(app.status, "Ready.");
    // Where the stop lands depends on timing: only what both answers surely hold is compared.
    ASSERT_GE(answer().size(), 48u);
    answers.push_back(answer().substr(0, 48));
  }
  EXPECT_NE(answers[0], answers[1]);
}

}  // namespace
}  // namespace quorl
