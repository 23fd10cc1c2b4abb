// A ChatApp over channels whose worker ends the test holds, saving into a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quorl-app/chat_app.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace quorl {

class AppFixture : public ::testing::Test {
 protected:
  void start(std::string token = "tok", std::optional<std::vector<Conversation>> stored = {}) {
    auto [cmd_tx, cmd_rx] = make_channel<WorkerCommand>();
    auto [evt_tx, evt_rx] = make_channel<WorkerEvent>();
    commands = std::move(cmd_rx);
    events = std::move(evt_tx);
    app = std::make_unique<ChatApp>(std::move(token), std::move(cmd_tx), std::move(evt_rx),
                                    std::move(stored), folder.path());
  }

  // The worker has loaded `name`: what the app sent so far and the files it wrote are dropped.
  void model_ready(const std::string& name) {
    app->handle_event(WorkerEvent::ModelLoaded{name});
    (void)sent();
    forget_saved();
  }

  // Every command the app has sent so far.
  std::vector<WorkerCommand> sent() {
    std::vector<WorkerCommand> out;
    while (auto command = commands.try_recv()) out.push_back(std::move(*command));
    return out;
  }

  std::filesystem::path conversations_file() const { return folder.path() / "conversations.json"; }
  bool saved() const { return std::filesystem::exists(conversations_file()); }
  void forget_saved() { std::filesystem::remove(conversations_file()); }

  static Conversation conversation(std::uint64_t id, std::string title, std::string model,
                                   std::vector<Message> messages = {}) {
    Conversation c;
    c.id = id;
    c.title = std::move(title);
    c.model = std::move(model);
    c.created = 1;
    c.messages = std::move(messages);
    return c;
  }

  ScratchDir folder;
  // Saving the token makes its protection key under the user's configuration folder: a
  // scratch one, so the tests leave the real home alone.
  ScopedEnv key_home{"XDG_CONFIG_HOME", (folder.path() / "config").string()};
  CommandReceiver commands;
  EventSender events;
  std::unique_ptr<ChatApp> app;
};

}  // namespace quorl
