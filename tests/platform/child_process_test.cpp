// ChildProcess against copies of this test program started in a child mode (main() answers them).
#include "quorl-platform/child_process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_modes.h"
#include "quorl-platform/environment.h"
#include "quorl-platform/executable_folder.h"
#include "quorl-platform/path_text.h"
#include "support/scoped_env.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

using namespace std::chrono_literals;

// A text file's lines, each ended by a line feed (on Windows the child writes CR LF).
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  std::erase(text, '\r');
  return text;
}

// This test program in child mode `mode`.
ChildProgram child(std::vector<std::string> mode) {
  ChildProgram program;
  program.program = executable_path().value();
  program.args = {kChildMarker};
  program.args.insert(program.args.end(), mode.begin(), mode.end());
  return program;
}

// A relative program path means the same file on every system: the one against this process's
// folder, not the one against the child's working folder.
TEST(ChildProcess, ARelativeProgramIsTakenAgainstThisProcesssFolder) {
  const ScratchDir folder;
  ChildProgram program = child({"where"});
  program.program = std::filesystem::relative(program.program, std::filesystem::current_path());
  ASSERT_FALSE(program.program.empty());
  ASSERT_TRUE(program.program.is_relative());
  program.working_folder = folder.path();
  program.stdout_file = folder.path() / "where.txt";

  auto started = ChildProcess::start(program);
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto end = started->wait();
  ASSERT_TRUE(end.has_value()) << end.error();
  EXPECT_TRUE(end->succeeded()) << child_end_display(*end);
  const std::string where = read_text(*program.stdout_file);
  EXPECT_TRUE(std::filesystem::equivalent(std::filesystem::path(where), folder.path())) << where;
}

// The environment's changes, the output files, the null input and the exit code.
TEST(ChildProcess, TheChildGetsWhatItIsGiven) {
  const ScratchDir folder;
  const ScopedEnv inherited("QUORL_CHILD_TEST_INHERITED", "kept");
  const ScopedEnv removed("QUORL_CHILD_TEST_REMOVED", "there");
  ChildProgram program = child({"describe", "QUORL_CHILD_TEST_INHERITED", "QUORL_CHILD_TEST_SET",
                                "QUORL_CHILD_TEST_REMOVED"});
  program.env["QUORL_CHILD_TEST_SET"] = "\u00fc \u20ac";
  program.env["QUORL_CHILD_TEST_REMOVED"] = std::nullopt;
  program.stdout_file = folder.path() / "out.txt";
  program.stderr_file = folder.path() / "error.txt";
  program.input_from_null_device = true;
  // A file that was there is emptied first.
  folder.write("out.txt", std::string(10000, 'x'));

  auto started = ChildProcess::start(program);
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto end = started->wait_at_most(60s);
  ASSERT_TRUE(end.has_value()) << end.error();
  ASSERT_TRUE(end->has_value()) << "still running at the limit";
  EXPECT_EQ(child_end_display(**end), "exit code 5");
  EXPECT_EQ(read_text(*program.stdout_file),
            "QUORL_CHILD_TEST_INHERITED=kept\n"
            "QUORL_CHILD_TEST_SET=\u00fc \u20ac\n"
            "QUORL_CHILD_TEST_REMOVED unset\n");
  EXPECT_EQ(read_text(*program.stderr_file), "read 0 bytes\n");
}

TEST(ChildProcess, TheTimeLimitEndsAChildThatRunsOn) {
  auto started = ChildProcess::start(child({"sleep"}));
  ASSERT_TRUE(started.has_value()) << started.error();
  const auto end = started->wait_at_most(200ms);
  ASSERT_TRUE(end.has_value()) << end.error();
  EXPECT_FALSE(end->has_value());

  // Ended and waited for: the end is known, and a later kill reaches nothing.
  started->kill();
  const auto killed = started->wait();
  ASSERT_TRUE(killed.has_value()) << killed.error();
  EXPECT_FALSE(killed->succeeded());
}

TEST(ChildProcess, AProgramThatIsNotThereIsNotStarted) {
  const ScratchDir folder;
  ChildProgram program;
  program.program = folder.path() / "missing";
  EXPECT_FALSE(ChildProcess::start(program).has_value());

  ChildProgram in_a_missing_folder = child({"where"});
  in_a_missing_folder.working_folder = folder.path() / "missing";
  EXPECT_FALSE(ChildProcess::start(in_a_missing_folder).has_value());
}

}  // namespace

// The child modes: "where" writes its working folder to standard output; "describe" (variable
// names) writes each variable's value to standard output, how many bytes it read from standard
// input to standard error, and ends with exit code 5; "sleep" never ends; "open-descriptors"
// (numbers) writes those of the numbered descriptors that it has open, one a line.
void answer_child_mode(int argc, char** argv) {
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "where") {
    std::cout << path_utf8_lossy(std::filesystem::current_path()) << std::flush;
    std::exit(0);
  }
  if (mode == "describe") {
    for (int i = 3; i < argc; ++i) {
      const auto value = environment_text(argv[i]);
      std::cout << argv[i] << (value ? "=" + *value : std::string(" unset")) << "\n";
    }
    std::cout << std::flush;
    std::size_t read = 0;
    char buffer[4096];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, stdin)) read += n;
    std::cerr << "read " << read << " bytes\n" << std::flush;
    std::exit(5);
  }
  if (mode == "sleep") {
    for (;;) std::this_thread::sleep_for(1h);
  }
  if (mode == "open-descriptors") {
    for (int i = 3; i < argc; ++i) {
      const auto link = std::filesystem::path("/proc/self/fd") / argv[i];
      std::error_code ec;
      if (std::filesystem::is_symlink(std::filesystem::symlink_status(link, ec))) {
        std::cout << argv[i] << "\n";
      }
    }
    std::cout << std::flush;
    std::exit(0);
  }
  std::exit(99);
}

}  // namespace quorl
