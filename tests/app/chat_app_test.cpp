// ChatApp's state logic: events, requests, loads, send, retry and stop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "app_fixture.h"
#include "quorl-app/token.h"
#include "quorl-platform/io_error.h"
#include "support/os_error_codes.h"

namespace quorl {
namespace {

using ::testing::ElementsAre;

// The question and the answer that most histories here are built from; the tests compare turns by
// value.
const Message kUser{"user", "A"};
const Message kAnswer{"assistant", "B"};

// Gives null when the command is of another kind, so the tests assert on the pointer before they
// read through it.
template <typename T>
const T* as(const WorkerCommand& command) {
  return std::get_if<T>(&command.value);
}

// Reads in binary mode, so that two readings differ exactly when the bytes on disk do. A missing
// file gives an empty text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using ChatAppTest = AppFixture;

// Without a stored list the app makes one conversation itself and makes it current, so there is
// one to write in from the start.
TEST_F(ChatAppTest, FirstStartWithoutTokenOrFile) {
  start("  \t ", std::nullopt);
  ASSERT_EQ(app->conversations.size(), 1u);
  EXPECT_EQ(app->conversations[0].title, "New chat");
  EXPECT_EQ(app->conversations[0].model, "");
  EXPECT_EQ(app->current, app->conversations[0].id);
  EXPECT_EQ(app->status, "Load a model to start, or open a past chat.");
  EXPECT_FALSE(app->catalog_loaded);
  EXPECT_FALSE(saved()) << "the conversation made at start is not written";
}

TEST_F(ChatAppTest, StartWithTokenAndStoredConversations) {
  // The first stored conversation becomes current, and no "New chat" is added beside the stored
  // ones.
  start("tok", std::vector{conversation(7, "Old", "m:1"), conversation(8, "Older", "")});
  EXPECT_EQ(app->current, 7u);
  EXPECT_EQ(app->conversations.size(), 2u);
}

// A new list replaces the earlier one whole and clears the error, while an error leaves the list
// in place. None of these events writes the conversations file.
TEST_F(ChatAppTest, CatalogueEvents) {
  start();
  app->handle_event(WorkerEvent::Catalog{{"a:1", "b:2"}});
  EXPECT_TRUE(app->catalog_loaded);
  app->handle_event(WorkerEvent::CatalogError{"offline"});
  EXPECT_THAT(app->catalog, ElementsAre("a:1", "b:2")) << "an error keeps the earlier entries";
  EXPECT_EQ(app->catalog_error, "offline");
  app->handle_event(WorkerEvent::Catalog{{"c:3"}});
  EXPECT_THAT(app->catalog, ElementsAre("c:3"));
  EXPECT_FALSE(app->catalog_error);
  app->handle_event(WorkerEvent::Status{"Pulling…"});
  EXPECT_EQ(app->status, "Pulling…");
  EXPECT_FALSE(saved());
}

TEST_F(ChatAppTest, ModelLoadedNamesTheCurrentConversationAndSavesTokenAndFile) {
  start("  secret ", std::vector{conversation(1, "One", ""), conversation(2, "Two", "")});
  // The second conversation is made current so that a model name written to the first one by
  // mistake would show.
  app->current = 2;
  app->loading = true;
  app->handle_event(WorkerEvent::ModelLoaded{"m:1"});
  EXPECT_EQ(app->loaded_model, "m:1");
  EXPECT_FALSE(app->loading);
  EXPECT_EQ(app->status, "Model ready \u2014 say hello!");
  EXPECT_EQ(app->conversations[0].model, "");
  EXPECT_EQ(app->conversations[1].model, "m:1");
  EXPECT_TRUE(saved());
  // The token was given as "  secret " and is stored without the blanks around it.
  EXPECT_EQ(read_saved_token(folder.path() / "token"), "secret");
}

TEST_F(ChatAppTest, TokensGrowOnlyAnOpenAssistantTurn) {
  struct Case {
    std::vector<Message> messages;
    std::string last_content;
  };
  const std::vector<Case> cases = {
      {{kUser, {"assistant", ""}}, "piece"},
      {{kUser, {"assistant", "so far "}}, "so far piece"},
      {{kUser}, "A"},               // the last turn is the user's: dropped
      {{}, ""},                     // no turns: dropped
      {{{"Assistant", "x"}}, "x"},  // only the exact role counts
  };
  for (const Case& c : cases) {
    // start() builds a new app on new channels, so no state passes from one case to the next. The
    // folder stays the same, though, and a file written in one round would still be there in the
    // next.
    start("tok", std::vector{conversation(1, "One", "", c.messages)});
    app->handle_event(WorkerEvent::Token{"piece"});
    const auto& messages = app->conversations[0].messages;
    EXPECT_EQ(messages.empty() ? "" : messages.back().content, c.last_content);
    // A piece may lengthen the last turn but must not add one: the empty assistant turn has to
    // exist before the first piece arrives.
    EXPECT_EQ(messages.size(), c.messages.size());
  }
  EXPECT_FALSE(saved());
}

TEST_F(ChatAppTest, DoneAndErrorEndTheTurn) {
  start();
  app->generating = true;
  app->handle_event(WorkerEvent::Done{});
  EXPECT_FALSE(app->generating);
  EXPECT_EQ(app->status, "Ready.");
  EXPECT_TRUE(saved());

  // The file that Done has just written must go first, or the last check of this test would find
  // it and blame the error event.
  forget_saved();
  app->loaded_model = "m:1";
  app->loading = true;
  app->generating = true;
  app->handle_event(WorkerEvent::Error{"load a model first"});
  EXPECT_FALSE(app->loading);
  EXPECT_FALSE(app->generating);
  EXPECT_EQ(app->status, "Error: load a model first");
  // An error keeps the name in loaded_model even when the worker has lost its model. That name
  // alone is therefore no proof that a retry can run; see RetryWithoutAModelKeepsTheAnswer.
  EXPECT_EQ(app->loaded_model, "m:1");
  EXPECT_FALSE(saved());
}

TEST_F(ChatAppTest, TakesEveryPendingEventInOrder) {
  start("tok", std::vector{conversation(1, "One", "", {kUser, {"assistant", ""}})});
  app->generating = true;
  // Sent events wait in the channel until take_events, which handles all of them in one call. The
  // order counts: the pieces must join to "Hello!" before Done closes the turn.
  for (const char* piece : {"Hel", "lo", "!"}) (void)events.send(WorkerEvent::Token{piece});
  (void)events.send(WorkerEvent::Done{});
  app->take_events();
  EXPECT_EQ(app->conversations[0].messages.back().content, "Hello!");
  EXPECT_FALSE(app->generating);
  EXPECT_EQ(app->status, "Ready.");
}

TEST_F(ChatAppTest, StartModelLoad) {
  start("  tok ");
  // A name of nothing but blanks counts as no name: no command goes out and the app does not start
  // to wait.
  app->model_name = "   ";
  app->start_model_load();
  EXPECT_TRUE(sent().empty());
  EXPECT_FALSE(app->loading);

  app->model_name = "  m:1 \n";
  app->start_model_load();
  // The trimmed name is written back to model_name, so the field, the status and the command agree
  // on "m:1".
  EXPECT_EQ(app->model_name, "m:1");
  EXPECT_TRUE(app->loading);
  EXPECT_EQ(app->status, "Loading m:1\u2026");
  auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  const auto* load = as<WorkerCommand::LoadModel>(commands[0]);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->token, "  tok ") << "the token goes as the GUI holds it";
  EXPECT_EQ(load->name, "m:1");

  // No ModelLoaded or Error has arrived, so the first load still counts as running. The second
  // call sends nothing and leaves the typed name alone.
  app->model_name = "m:2";
  app->start_model_load();
  EXPECT_TRUE(sent().empty()) << "one load at a time";
  EXPECT_EQ(app->model_name, "m:2");
}

TEST_F(ChatAppTest, NewChatCarriesTheLoadedModel) {
  start("tok", std::vector{conversation(1, "One", "m:1")});
  app->loaded_model = "m:1";
  app->carry_out(FrameRequests{.new_chat = true});
  ASSERT_EQ(app->conversations.size(), 2u);
  // A new chat goes in front of the others, so it is found at index 0 and the earlier conversation
  // moves to 1.
  EXPECT_EQ(app->conversations[0].model, "m:1");
  EXPECT_EQ(app->conversations[0].title, "New chat");
  EXPECT_EQ(app->current, app->conversations[0].id);
  EXPECT_TRUE(saved());
}

TEST_F(ChatAppTest, SelectionLoadsOnlyAnotherModel) {
  struct Case {
    std::string model;
    std::optional<std::string> loaded;
    bool already_loading;
    bool loads;
  };
  // A load starts when the conversation names a model, that model is not the loaded one, and no
  // other load is running. The last three cases each break one of these conditions.
  const std::vector<Case> cases = {
      {"m:1", std::nullopt, false, true}, {"m:1", "m:2", false, true}, {"m:1", "m:1", false, false},
      {"", "m:2", false, false},          {"m:1", "m:2", true, false},
  };
  for (const Case& c : cases) {
    start("tok", std::vector{conversation(1, "One", "x"), conversation(2, "Two", c.model)});
    app->loaded_model = c.loaded;
    app->loading = c.already_loading;
    app->carry_out(FrameRequests{.select = 2});
    EXPECT_EQ(app->current, 2u);
    // The name field follows the selection even when nothing is loaded, and becomes empty for a
    // conversation without a model.
    EXPECT_EQ(app->model_name, c.model);
    EXPECT_EQ(sent().size(), c.loads ? 1u : 0u) << c.model;
    EXPECT_FALSE(saved());
  }
}

TEST_F(ChatAppTest, Deletion) {
  start("tok", std::vector{conversation(1, "One", ""), conversation(2, "Two", ""),
                           conversation(1, "Twin", "")});
  app->current = 2;
  // Two conversations share the id 1 and both go. The current one has the id 2 and is not
  // disturbed.
  app->carry_out(FrameRequests{.remove = 1});
  ASSERT_EQ(app->conversations.size(), 1u) << "every conversation with the id goes";
  EXPECT_EQ(app->current, 2u);
  EXPECT_TRUE(saved());

  // Deleting the last conversation makes a fresh one at once, so the list is not left empty and
  // current still names an entry.
  app->carry_out(FrameRequests{.remove = 2});
  ASSERT_EQ(app->conversations.size(), 1u);
  EXPECT_EQ(app->conversations[0].title, "New chat");
  EXPECT_EQ(app->current, app->conversations[0].id);
}

TEST_F(ChatAppTest, RequestsRunInTheirOrder) {
  start("tok", std::vector{conversation(5, "Five", "m:5"), conversation(6, "Six", "")});
  app->carry_out(
      FrameRequests{.new_chat = true, .select = 5, .remove = 5, .pick = "m:9", .refresh = true});
  // The new chat comes first; selecting 5 starts loading its model, so the pick starts nothing;
  // deleting 5 makes the first conversation (the new one) current; the refresh goes last.
  ASSERT_EQ(app->conversations.size(), 2u);
  EXPECT_EQ(app->conversations[0].title, "New chat");
  EXPECT_EQ(app->current, app->conversations[0].id);
  // The pick still changes the name field, although the load of m:5 that is under way keeps it
  // from sending a command.
  EXPECT_EQ(app->model_name, "m:9");
  EXPECT_FALSE(app->catalog_loaded);
  auto commands = sent();
  // One load and one catalogue request; a third command would mean that the pick of m:9 had
  // started a load as well.
  ASSERT_EQ(commands.size(), 2u);
  ASSERT_NE(as<WorkerCommand::LoadModel>(commands[0]), nullptr);
  EXPECT_EQ(as<WorkerCommand::LoadModel>(commands[0])->name, "m:5");
  EXPECT_NE(as<WorkerCommand::FetchCatalog>(commands[1]), nullptr);
}

TEST_F(ChatAppTest, RefreshKeepsTheEntries) {
  start();
  app->handle_event(WorkerEvent::Catalog{{"a:1"}});
  app->handle_event(WorkerEvent::CatalogError{"down"});
  app->carry_out(FrameRequests{.refresh = true});
  // A refresh returns the panel to its waiting state and drops the old error. The old entries stay
  // until the next Catalog event replaces them.
  EXPECT_FALSE(app->catalog_loaded);
  EXPECT_FALSE(app->catalog_error);
  EXPECT_THAT(app->catalog, ElementsAre("a:1"));
}

TEST_F(ChatAppTest, SendTrimsTitlesAndSendsTheHistory) {
  start("tok", std::vector{conversation(1, "New chat", "m:1", {kUser, kAnswer})});
  app->loaded_model = "m:1";
  // Stands for a stop left over from an earlier answer. send must clear the flag before the
  // command goes out, because the worker reads the same one and would end the new answer at once.
  app->stop->store(true);
  ASSERT_TRUE(app->send("  \u00e9t\u00e9 \n"));
  const Conversation& c = app->conversations[0];
  EXPECT_EQ(c.title, "\u00e9t\u00e9");
  // send adds two turns: the trimmed question and an empty assistant turn for the coming pieces to
  // fill.
  EXPECT_THAT(c.messages, ElementsAre(kUser, kAnswer, Message{"user", "\u00e9t\u00e9"},
                                      Message{"assistant", ""}));
  EXPECT_TRUE(app->generating);
  EXPECT_EQ(app->status, "Generating\u2026");
  EXPECT_FALSE(app->stop->load());
  // The file is written by the time send returns, and holds these letters as plain UTF-8 rather
  // than as escapes.
  EXPECT_NE(read_file(conversations_file()).find("\u00e9t\u00e9"), std::string::npos);
  auto commands = sent();
  ASSERT_EQ(commands.size(), 1u);
  const auto* generate = as<WorkerCommand::Generate>(commands[0]);
  ASSERT_NE(generate, nullptr);
  // The history ends before the new question, which travels apart as the prompt. Neither the
  // question nor the empty answer may appear in it, or the model would be given the question
  // twice.
  EXPECT_THAT(generate->history, ElementsAre(kUser, kAnswer));
  EXPECT_EQ(generate->prompt, "\u00e9t\u00e9");
  // Both must point to the same flag; with a copy, stop_generation would never reach the worker.
  EXPECT_EQ(generate->stop, app->stop) << "the command shares the app's flag";
  EXPECT_EQ(generate->seed, std::nullopt) << "a new message keeps the engine's own seed";
}

TEST_F(ChatAppTest, TitleFromTheFirstMessage) {
  // The two-byte letter tells the two ways of counting apart: by bytes this title would already be
  // over 40 and be cut. With one more character it is cut to 40 and gets an ellipsis.
  const std::string forty = std::string(39, 'a') + "\u00fc";  // 40 characters, 41 bytes
  EXPECT_EQ(title_from_message(forty), forty);
  EXPECT_EQ(title_from_message(forty + "z"), forty + "\u2026");
  EXPECT_EQ(title_from_message("hi"), "hi");

  start("tok", std::vector{conversation(1, "Named", "m:1")});
  app->loaded_model = "m:1";
  ASSERT_TRUE(app->send(forty + "z"));
  EXPECT_EQ(app->conversations[0].title, "Named") << "only \"New chat\" is replaced";
}

TEST_F(ChatAppTest, NoSendWithoutTextModelOrWhileGenerating) {
  struct Case {
    std::string input;
    bool model;
    bool generating;
  };
  // Each case breaks just one condition: blank text, no model, or an answer still being written. A
  // refused send must leave no trace in the turns, the channel or the folder.
  for (const Case& c :
       {Case{"   ", true, false}, Case{"hi", false, false}, Case{"hi", true, true}}) {
    start("tok", std::vector{conversation(1, "New chat", "")});
    if (c.model) app->loaded_model = "m:1";
    app->generating = c.generating;
    EXPECT_FALSE(app->send(c.input));
    EXPECT_TRUE(app->conversations[0].messages.empty());
    EXPECT_TRUE(sent().empty());
    EXPECT_FALSE(saved());
  }
}

TEST_F(ChatAppTest, Retry) {
  const Message c_user{"user", "C"};
  const Message d_answer{"assistant", "D"};
  const Message x{"assistant", "X"};
  const Message y{"assistant", "Y"};
  struct Case {
    std::vector<Message> before;
    std::vector<Message> after;
    bool sends;
    std::vector<Message> history;
    std::string prompt;
  };
  // A retry removes the last turn if it is an answer, then asks again with the user's turn that is
  // now last. In the second case D goes, C becomes the prompt and A, B the history. Without a
  // user's turn at the end nothing is sent: of X, Y only Y goes.
  const std::vector<Case> cases = {
      {{kUser, kAnswer}, {kUser, {"assistant", ""}}, true, {}, "A"},
      {{kUser, kAnswer, c_user, d_answer},
       {kUser, kAnswer, c_user, {"assistant", ""}},
       true,
       {kUser, kAnswer},
       "C"},
      {{kAnswer}, {}, false, {}, ""},
      {{x, y}, {x}, false, {}, ""},
      {{kUser}, {kUser, {"assistant", ""}}, true, {}, "A"},  // an answer that never came
  };
  for (const Case& c : cases) {
    start("tok", std::vector{conversation(1, "One", "m:1", c.before)});
    // Tells the app that the worker holds a model, without which a retry changes nothing. It also
    // drops the commands and the file so far, so what is counted below comes from the retry.
    model_ready("m:1");
    app->retry();
    EXPECT_EQ(app->conversations[0].messages, c.after);
    auto commands = sent();
    ASSERT_EQ(commands.size(), c.sends ? 1u : 0u);
    // The file is written only when the question is sent again; an answer that was merely removed
    // is not saved at this point.
    EXPECT_EQ(saved(), c.sends);
    if (!c.sends) continue;
    const auto* generate = as<WorkerCommand::Generate>(commands[0]);
    ASSERT_NE(generate, nullptr);
    EXPECT_EQ(generate->history, c.history);
    EXPECT_EQ(generate->prompt, c.prompt);
    EXPECT_EQ(app->status, "Regenerating\u2026");
    EXPECT_TRUE(app->generating);
    forget_saved();
  }
}

TEST_F(ChatAppTest, EachRetryDrawsWithAFreshSeed) {
  start("tok", std::vector{conversation(1, "One", "m:1", {kUser, kAnswer})});
  model_ready("m:1");
  std::vector<std::uint32_t> seeds;
  for (int round = 0; round < 3; ++round) {
    app->retry();
    auto commands = sent();
    ASSERT_EQ(commands.size(), 1u);
    const auto* generate = as<WorkerCommand::Generate>(commands[0]);
    ASSERT_NE(generate, nullptr);
    // The same question goes out in every round, so the seed is what sets the commands apart. A
    // message from send carries none.
    ASSERT_TRUE(generate->seed.has_value()) << round;
    seeds.push_back(*generate->seed);
    // Ends the turn; a retry while an answer is being written does nothing, and the next round
    // would find no command.
    app->handle_event(WorkerEvent::Done{});
  }
  EXPECT_NE(seeds[0], seeds[1]);
  EXPECT_NE(seeds[1], seeds[2]);
}

TEST_F(ChatAppTest, RetryRowAndClicksWhileGenerating) {
  start("tok", std::vector{conversation(1, "One", "m:1", {kUser, kAnswer})});
  model_ready("m:1");
  EXPECT_TRUE(app->retry_shown());
  app->generating = true;
  EXPECT_FALSE(app->retry_shown());
  // Hiding the row is not the only guard: a call that comes in anyway must leave the turns and the
  // channel untouched.
  app->retry();
  EXPECT_EQ(app->conversations[0].messages.size(), 2u);
  EXPECT_TRUE(sent().empty());

  start("tok", std::vector{conversation(1, "One", "m:1", {kUser})});
  EXPECT_FALSE(app->retry_shown()) << "a conversation that ends with the user's turn";
  // Two answers in a row: one click removes one, the row stays for the next.
  start("tok", std::vector{conversation(1, "One", "m:1", {kAnswer, kAnswer})});
  model_ready("m:1");
  // The first retry leaves one answer and sends nothing, as no user's turn comes before it.
  // Nothing is generating then, so the second retry can remove the other one.
  app->retry();
  EXPECT_TRUE(app->retry_shown());
  app->retry();
  EXPECT_FALSE(app->retry_shown());
}

TEST_F(ChatAppTest, RetryWithoutAModelKeepsTheAnswer) {
  const std::vector<Message> turns = {kUser, kAnswer};
  // After a start, and after a load that failed (the worker then holds no model, while
  // loaded_model still names the earlier one).
  for (const bool failed_load : {false, true}) {
    start("tok", std::vector{conversation(1, "One", "m:1", turns)});
    if (failed_load) {
      model_ready("m:1");
      app->model_name = "m:2";
      app->start_model_load();
      // The load of m:2 fails, yet loaded_model still says m:1. The retry has to go by what the
      // worker holds, not by that name.
      app->handle_event(WorkerEvent::Error{"pull failed"});
      ASSERT_TRUE(app->loaded_model.has_value());
    }
    (void)sent();
    // Puts a known file in place first, so that a save made after removing the answer would show
    // as a difference.
    save_conversations(app->conversations, folder.path());
    const std::string file = read_file(conversations_file());

    EXPECT_TRUE(app->retry_shown());
    app->retry();
    EXPECT_EQ(app->conversations[0].messages, turns) << failed_load;
    EXPECT_EQ(read_file(conversations_file()), file) << "nothing saved";
    EXPECT_TRUE(sent().empty()) << "nothing sent";
    EXPECT_FALSE(app->generating);
    EXPECT_EQ(app->status, "Error: load a model first");
  }

  // While a load is under way the worker will have let go of its model: nothing happens.
  start("tok", std::vector{conversation(1, "One", "m:1", turns)});
  model_ready("m:1");
  app->model_name = "m:2";
  app->start_model_load();
  (void)sent();
  // The refusal is silent here: the status goes on reporting the load instead of turning into an
  // error.
  app->retry();
  EXPECT_EQ(app->conversations[0].messages, turns);
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(app->status, "Loading m:2\u2026");
  // Once it has loaded, a retry regenerates.
  app->handle_event(WorkerEvent::ModelLoaded{"m:2"});
  app->retry();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(app->status, "Regenerating\u2026");
}

TEST_F(ChatAppTest, StopSetsTheFlagAndWaitsForTheWorker) {
  start("tok", std::vector{conversation(1, "One", "m:1", {kUser, {"assistant", "part"}})});
  app->generating = true;
  app->stop_generation();
  EXPECT_TRUE(app->stop->load());
  EXPECT_EQ(app->status, "Stopping\u2026");
  // Stopping only raises the flag. The turn stays open until the worker answers with Done, so no
  // new message can start while it may still be writing.
  EXPECT_TRUE(app->generating);
  app->handle_event(WorkerEvent::Done{});
  EXPECT_FALSE(app->generating);
  EXPECT_EQ(app->status, "Ready.");
  // What had arrived before the stop is kept as the answer and saved with the conversation.
  EXPECT_EQ(app->conversations[0].messages.back().content, "part");
  EXPECT_TRUE(saved());
}

TEST_F(ChatAppTest, PiecesStayWithTheConversationThatAsked) {
  start("tok", std::vector{conversation(1, "One", "m:1", {kUser, {"assistant", "old"}})});
  app->loaded_model = "m:1";
  // Sending ties the answer to conversation 1; the pieces that follow go there whichever
  // conversation is current.
  ASSERT_TRUE(app->send("question"));
  app->handle_event(WorkerEvent::Token{"a"});

  // Switch to another conversation whose last turn is an earlier answer.
  app->conversations.push_back(conversation(2, "Two", "m:1", {kUser, {"assistant", "earlier"}}));
  app->carry_out(FrameRequests{.select = 2});
  app->handle_event(WorkerEvent::Token{"b"});
  app->carry_out(FrameRequests{.new_chat = true});
  app->handle_event(WorkerEvent::Token{"c"});
  // The new chat went in at index 0, which moves "One" to 1 and "Two" to 2. The three pieces
  // arrived with "One", "Two" and the new chat current in turn, and still join to "abc" in "One".
  EXPECT_EQ(app->conversations[1].messages.back().content, "abc");
  EXPECT_EQ(app->conversations[2].messages.back().content, "earlier");

  // Once the asking conversation is deleted, the rest of its answer has nowhere to go.
  app->carry_out(FrameRequests{.remove = 1});
  app->carry_out(FrameRequests{.select = 2});
  app->handle_event(WorkerEvent::Token{"d"});
  // With "One" gone, "Two" is at index 1. It is current and ends with an assistant turn, so it
  // would take the piece if only those two things were checked.
  EXPECT_EQ(app->conversations[1].messages.back().content, "earlier");
  // Done must end the turn even though its conversation no longer exists; otherwise sending would
  // stay blocked.
  app->handle_event(WorkerEvent::Done{});
  EXPECT_FALSE(app->generating);
}

TEST_F(ChatAppTest, SavesOnlyAtItsMoments) {
  struct Case {
    const char* what;
    std::function<void(ChatApp&)> act;
    bool saves;
  };
  // A save follows the steps that settle something: a model is ready, an answer is complete, a
  // chat is added or deleted. Single pieces are left to the save at Done, so the file is not
  // rewritten for each of them.
  const std::vector<Case> cases = {
      {"model loaded", [](ChatApp& a) { a.handle_event(WorkerEvent::ModelLoaded{"m"}); }, true},
      {"done", [](ChatApp& a) { a.handle_event(WorkerEvent::Done{}); }, true},
      {"token", [](ChatApp& a) { a.handle_event(WorkerEvent::Token{"x"}); }, false},
      {"error", [](ChatApp& a) { a.handle_event(WorkerEvent::Error{"e"}); }, false},
      {"status", [](ChatApp& a) { a.handle_event(WorkerEvent::Status{"s"}); }, false},
      {"new chat", [](ChatApp& a) { a.carry_out(FrameRequests{.new_chat = true}); }, true},
      {"select", [](ChatApp& a) { a.carry_out(FrameRequests{.select = 1}); }, false},
      {"delete", [](ChatApp& a) { a.carry_out(FrameRequests{.remove = 1}); }, true},
      {"pick", [](ChatApp& a) { a.carry_out(FrameRequests{.pick = "m"}); }, false},
  };
  for (const Case& c : cases) {
    start("tok", std::vector{conversation(1, "One", "", {kUser, kAnswer})});
    c.act(*app);
    EXPECT_EQ(saved(), c.saves) << c.what;
    // The next round starts in the same folder, where this file would pass for a save of its own.
    forget_saved();
  }
}

TEST_F(ChatAppTest, AFailedSaveSaysWhyAndTheNextSaveWritesEverything) {
  start("tok", std::vector{conversation(1, "One", "m:1")});
  model_ready("m:1");
  // A folder where the file goes makes the write fail for every user, root included.
  std::filesystem::create_directories(conversations_file() / "in-the-way");
  // The message still goes out when the save fails; the failure shows in the status only, in place
  // of "Generating…".
  ASSERT_TRUE(app->send("first"));
  // The reason is built from the platform's own error code, so the test does not depend on one
  // system's wording.
  const std::string failed =
      std::string(kSaveFailedText) + io_error_from_os(os_error::folder_opened_as_file).text;
  EXPECT_EQ(app->status, failed);
  app->handle_event(WorkerEvent::Token{"one"});
  app->handle_event(WorkerEvent::Done{});
  // Done would normally set "Ready."; as its save fails as well, the reason stays visible.
  EXPECT_EQ(app->status, failed) << "the end of the answer is not saved either";
  app->carry_out(FrameRequests{.new_chat = true});
  EXPECT_EQ(app->status, failed);
  ASSERT_EQ(app->conversations.size(), 2u) << "everything stays in memory";
  EXPECT_THAT(app->conversations[1].messages,
              ElementsAre(Message{"user", "first"}, Message{"assistant", "one"}));

  // Once the way is clear, the next save writes both conversations.
  std::filesystem::remove_all(conversations_file());
  app->carry_out(FrameRequests{.new_chat = true});
  // The first save that succeeds also takes the old failure out of the status.
  EXPECT_EQ(app->status, "Ready.");
  // Reads the file back and compares it with the whole list in memory, including the turns whose
  // own saves had failed.
  const auto stored = load_conversations(folder.path());
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, app->conversations);
}

TEST_F(ChatAppTest, OutsideTextsAreShownWithoutControlCharacters) {
  start();
  app->handle_event(WorkerEvent::Catalog{{"\x1b[31mred:\r\nX", "m:1"}});
  // Each control character becomes one U+FFFD, so "\r\n" gives two. The rest of an escape
  // sequence, such as "[31m", stays as harmless-looking ordinary text.
  EXPECT_THAT(app->catalog, ElementsAre("\uFFFD[31mred:\uFFFD\uFFFDX", "m:1"));
  app->handle_event(WorkerEvent::CatalogError{"unexpected response (x): \n<html>\x7F"});
  EXPECT_EQ(app->catalog_error, "unexpected response (x): \uFFFD<html>\uFFFD");
  app->handle_event(WorkerEvent::Status{"Waiting for the marketplace: \x1b]0;owned\x07\u0085"});
  // U+0085 takes two bytes in UTF-8 but is one character, so it gets one mark, as the bell before
  // it does.
  EXPECT_EQ(app->status, "Waiting for the marketplace: \uFFFD]0;owned\uFFFD\uFFFD");
  app->handle_event(WorkerEvent::Error{"marketplace error: \r\n\tgone"});
  EXPECT_EQ(app->status, "Error: marketplace error: \uFFFD\uFFFD\uFFFDgone");
  // The dash is made of the bytes E2 80 94. A check byte by byte for the control range 80 to 9F
  // would damage it, so whole characters have to be examined.
  app->handle_event(WorkerEvent::Status{"Model ready \u2014 \u00e9"});
  EXPECT_EQ(app->status, "Model ready \u2014 \u00e9") << "other characters stay";
}

TEST_F(ChatAppTest, AWorkerThatEndedLeavesNothingWaiting) {
  start();
  (void)events.send(WorkerEvent::Error{"llama.cpp init: failed"});
  // Dropping the sender closes the event channel. The error sent just before is still waiting in
  // it and must be handled before the end is noticed.
  events = EventSender();
  commands = CommandReceiver();  // the worker's end of the command channel is gone
  app->take_events();
  EXPECT_TRUE(app->worker_stopped());
  EXPECT_TRUE(app->catalog_loaded) << "the panel leaves its loading state";
  EXPECT_EQ(app->catalog_error, kWorkerStoppedText);
  // The status holds the worker's last error together with the notice that it stopped, so the
  // cause is not overwritten.
  EXPECT_NE(app->status.find("llama.cpp init: failed"), std::string::npos);
  EXPECT_NE(app->status.find(kWorkerStoppedText), std::string::npos);

  app->model_name = "m:1";
  app->start_model_load();
  // The command has no receiver, and no event could ever end the wait, so the app must not enter
  // the loading state.
  EXPECT_FALSE(app->loading);
  // Set so that a missing model cannot be the reason for the refusal below.
  app->loaded_model = "m:1";
  EXPECT_FALSE(app->send("hi"));
  EXPECT_FALSE(app->generating);
}

TEST_F(ChatAppTest, SaveAndForgetTheToken) {
  start("  mine  ");
  app->save_token_now();
  EXPECT_EQ(app->token_msg, "Saved \u2014 it'll be remembered next time.");
  // As with the save after a load, the file gets the token without the blanks around it.
  EXPECT_EQ(read_saved_token(folder.path() / "token"), "mine");

  app->forget_token();
  EXPECT_EQ(app->token, "");
  EXPECT_EQ(app->token_msg, "Saved token removed.");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "token"));

  app->token = "again";
  // A file that is already absent counts as removed: the message is the same, and the typed token
  // is cleared too.
  app->forget_token();  // no saved file
  EXPECT_EQ(app->token, "");
  EXPECT_EQ(app->token_msg, "Saved token removed.");

  // A "token" that cannot be removed (a folder with something in it).
  std::filesystem::create_directories(folder.path() / "token" / "inside");
  app->token = "kept";
  app->forget_token();
  // When the removal fails the token stays in the field, so the app does not look as if it had
  // forgotten what is still on disk.
  EXPECT_EQ(app->token, "kept");
  // rfind with position 0 tests how the message begins; the rest is the system's reason, which
  // differs between platforms.
  EXPECT_EQ(app->token_msg.rfind("Couldn't remove: ", 0), 0u) << app->token_msg;
  // The folder that blocks the removal also stands where the token's file would go, so saving
  // fails too and says so with its own opening words.
  app->save_token_now();
  EXPECT_EQ(app->token_msg.rfind("Couldn't save: ", 0), 0u) << app->token_msg;
}

}  // namespace
}  // namespace quorl
