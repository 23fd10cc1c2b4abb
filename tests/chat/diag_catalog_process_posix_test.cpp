// The catalogue diagnostic under POSIX resource limits, and the real program in a Linux network
// namespace, cut off from every network.
#include "diag_catalog_fixture.h"

namespace quorl {
namespace {

// A runtime that cannot be built (here: too few file descriptors for its epoll machinery) ends the
// program with 1 and an "rt" message, and writes no report; with enough descriptors the fetch
// runs (nothing listens, so it fails) and the report is written.
TEST_F(DiagCatalog, ARuntimeThatCannotBeBuiltEndsWithoutAReport) {
#ifdef __SANITIZE_ADDRESS__
  // Asio's service registry, unwinding from a service constructor that threw, fails UBSan's
  // vptr check, which the sanitised build turns into an abort.
  GTEST_SKIP() << "not in the sanitised build";
#endif
  bool runtime_failed = false;
  for (int limit = 3; limit <= 32; ++limit) {
    SCOPED_TRACE(limit);
    const std::string report = "rt" + std::to_string(limit) + ".txt";
    ProgramRun run;
    run.program = "/bin/sh";
    run.args = {"-c", "ulimit -n " + std::to_string(limit) + " && exec \"$0\" diag-catalog \"$1\"",
                QUORL_CHAT_DIAG_TEST_PROGRAM, report};
    run.working_folder = folder.path();
    run.stderr_file = folder.path() / "stderr.txt";
    for (const char* name : {"HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
      run.env[name] = std::nullopt;
    }
    const auto status = run_program(run);
    ASSERT_TRUE(status.has_value());
    if (*status == 127) continue;  // the loader itself had too few descriptors
    if (*status == 1) {
      runtime_failed = true;
      EXPECT_NE(read_file(*run.stderr_file)->find("rt: "), std::string::npos);
      EXPECT_FALSE(std::filesystem::exists(folder.path() / report));
      continue;
    }
    EXPECT_EQ(*status, 0);
    const auto text = read_file(folder.path() / report);
    ASSERT_TRUE(text.has_value());
    EXPECT_TRUE(text->starts_with("ERR: request failed: ")) << *text;
    break;
  }
  if (!runtime_failed) GTEST_SKIP() << "no descriptor limit made the runtime fail here";
}

// The real program with its built-in marketplace URL, in a network namespace of its own that has
// no network at all (not even an active loopback), so the fetch fails without leaving the machine.
TEST_F(DiagCatalog, RealProgramReportsAnUnreachableMarketplace) {
  if (run({"-rn", "true"}, "/usr/bin/unshare") != 0) {
    GTEST_SKIP() << "no unprivileged network namespaces here";
  }
  EXPECT_EQ(run({"-rn", QUORL_CHAT_PROGRAM, "diag-catalog", "real.txt"}, "/usr/bin/unshare"), 0);
  EXPECT_EQ(read_file(folder.path() / "real.txt"),
            std::string("ERR: request failed: error sending request for url (") +
                QUORL_MARKETPLACE_URL + "/v1/models)\n");
}

}  // namespace
}  // namespace quorl
