// The GUI-subsystem program on Windows started with its standard error redirected: a window that
// cannot open is reported there as "Error: …" with exit status 1. (Under the suite's Wine prefix
// the programs have no display, so the window system cannot start.)
#include "diag_catalog_fixture.h"

namespace quorl {
namespace {

TEST_F(DiagCatalog, AWindowThatCannotOpenIsReportedOnStandardError) {
  ProgramRun run;
  run.program = QUORL_CHAT_DIAG_TEST_PROGRAM;
  run.working_folder = folder.path();
  run.stderr_file = folder.path() / "stderr.txt";
  run.env["LOCALAPPDATA"] = folder.path().string();
  run.env["QUORL_MARKETPLACE_TOKEN"] = "token";
  run.limit = std::chrono::seconds(20);
  const auto status = run_program(run);
  if (!status) GTEST_SKIP() << "a window opened: this prefix has a display";
  EXPECT_EQ(*status, 1);
  const auto text = read_file(*run.stderr_file);
  ASSERT_TRUE(text.has_value());
  EXPECT_TRUE(text->starts_with("Error: ")) << *text;
  EXPECT_TRUE(text->ends_with("\n")) << *text;
}

}  // namespace
}  // namespace quorl
