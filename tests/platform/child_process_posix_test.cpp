// What of this process reaches a child on a POSIX system (child_process_test.cpp answers the
// child modes).
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "child_modes.h"
#include "quorl-platform/child_process.h"
#include "quorl-platform/executable_folder.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

// A descriptor that this process left open across exec (no close-on-exec) does not reach the
// child: only its standard streams and its report channel do.
TEST(ChildProcessPosix, OnlyTheStandardStreamsAndTheReportChannelReachTheChild) {
  // The channel first: the leaked descriptors never have the number the child's channel has.
  auto channel = ReportChannel::make();
  ASSERT_TRUE(channel.has_value()) << channel.error();
  int leaked[2];
  ASSERT_EQ(::pipe(leaked), 0);
  const std::string channel_end = std::to_string(channel->child_end());
  ChildProgram program;
  program.program = executable_path().value();
  program.args = {kChildMarker, "open-descriptors", channel_end,
                  std::to_string(leaked[0]), std::to_string(leaked[1])};
  const ScratchDir folder;
  program.stdout_file = folder.path() / "open.txt";

  auto started = ChildProcess::start(program, std::move(*channel));
  ::close(leaked[0]);
  ::close(leaked[1]);
  ASSERT_TRUE(started.has_value()) << started.error();
  // The report ends with the child: this process holds no write end of it.
  EXPECT_EQ(started->read_report(100), "");
  const auto end = started->wait();
  ASSERT_TRUE(end.has_value()) << end.error();
  EXPECT_TRUE(end->succeeded()) << child_end_display(*end);
  std::ifstream in(*program.stdout_file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
            channel_end + "\n");
}

}  // namespace
}  // namespace quorl
