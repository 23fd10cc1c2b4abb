// ChatApp on Windows: a conversations file that another program holds open (a backup or sync
// tool, an editor) cannot be replaced, and the window says so.
#include <gtest/gtest.h>


#include "app_fixture.h"
#include "quorl-platform/windows_api.h"

namespace quorl {
namespace {

using ChatAppWindowsTest = AppFixture;

TEST_F(ChatAppWindowsTest, AFileHeldByAnotherProgramFailsTheSaveVisibly) {
  start("tok", std::vector{conversation(1, "One", "m:1")});
  app->handle_event(WorkerEvent::ModelLoaded{"m:1"});
  ASSERT_TRUE(saved());
  // Held as such programs hold a file: read sharing only, so it can be neither moved nor replaced.
  const HANDLE held = CreateFileW(conversations_file().c_str(), GENERIC_READ, FILE_SHARE_READ,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(app->send("first"));
  app->handle_event(WorkerEvent::Token{"one"});
  app->handle_event(WorkerEvent::Done{});
  EXPECT_TRUE(app->status.starts_with(kSaveFailedText)) << app->status;
  EXPECT_TRUE(app->status.ends_with(")")) << "the system's own text and code: " << app->status;
  CloseHandle(held);
  EXPECT_EQ(load_conversations(folder.path())->front().messages.size(), 0u)
      << "the old file is whole";

  // Once it is let go, the next save writes what the window shows.
  app->carry_out(FrameRequests{.new_chat = true});
  EXPECT_EQ(app->status, "Ready.");
  EXPECT_EQ(load_conversations(folder.path()), app->conversations);
}

}  // namespace
}  // namespace quorl
