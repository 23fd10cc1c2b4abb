// The catalogue diagnostic as a real process: the test copy of the program, whose built-in
// marketplace URL is http://127.0.0.1:QUORL_CHAT_DIAG_TEST_PORT, against a scripted server there;
// and the real program, cut off from every network.
#include <gtest/gtest.h>

#include <fstream>

#include "run_program.h"
#include "scripted_server.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace {

const std::string models_url =
    "http://127.0.0.1:" + std::to_string(QUORL_CHAT_DIAG_TEST_PORT) + "/v1/models";

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DiagCatalog : public ::testing::Test {
 protected:
  // Runs the test copy in the test's folder; the proxy variables are removed so that the
  // loopback server is reached directly.
  std::optional<int> run(std::vector<std::string> args,
                         const char* program = QUORL_CHAT_DIAG_TEST_PROGRAM) {
    ProgramRun run;
    run.program = program;
    run.args = std::move(args);
    run.working_folder = folder.path();
    for (const char* name : {"HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                             "all_proxy", "NO_PROXY", "no_proxy"}) {
      run.env[name] = std::nullopt;
    }
    return run_program(run);
  }

  // Serves `script`, runs "diag-catalog report.txt" and gives the report.
  std::optional<std::string> report_for(std::vector<Reply> script) {
    server = std::make_unique<ScriptedServer>(std::move(script), QUORL_CHAT_DIAG_TEST_PORT);
    EXPECT_TRUE(server->listening()) << "port " << QUORL_CHAT_DIAG_TEST_PORT << " is taken";
    EXPECT_EQ(run({"diag-catalog", "report.txt"}), 0);
    server->stop();
    return read_file(folder.path() / "report.txt");
  }

  ScratchDir folder;
  std::unique_ptr<ScriptedServer> server;
};

TEST_F(DiagCatalog, WritesTheSortedEscapedEntries) {
  const std::string body = R"({"data":[
      {"name":"library/llama3","tags":["8b","latest"]},
      {"name":"acme/coder","tags":["1b", 7, null]},
      {"name":"odd","tags":["q\"t\\b\tz\u0301'"]},
      {"name":"library/","tags":["x"]}]})";
  EXPECT_EQ(report_for({answer(200, body)}),
            "OK 5 entries\n"
            "[\n"
            "    \":x\",\n"
            "    \"acme/coder:1b\",\n"
            "    \"llama3:8b\",\n"
            "    \"llama3:latest\",\n"
            "    \"odd:q\\\"t\\\\b\\tz\\u{301}'\",\n"
            "]\n");
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/v1/models");
  const auto agent = seen[0].headers.find("User-Agent");
  ASSERT_NE(agent, seen[0].headers.end());
  EXPECT_EQ(agent->second, "quorl-chat/1.1.1");
  EXPECT_EQ(seen[0].headers.count("Authorization"), 0u);
}

TEST_F(DiagCatalog, RetriesFailedStatusesWithPauses) {
  EXPECT_EQ(report_for({answer(503, "busy"), answer(503, "busy"), answer(503, "busy"),
                        answer(200, R"({"data":[]})")}),
            "OK 0 entries\n[]\n");
  const auto seen = server->requests();
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 1; i < seen.size(); ++i) {
    EXPECT_GE(seen[i].at - seen[i - 1].at, std::chrono::milliseconds(1150)) << i;
  }
}

TEST_F(DiagCatalog, ReportsTheLastAttemptsFailure) {
  EXPECT_EQ(report_for({answer(404, R"({"error":{"message":"no"}})")}), "ERR: HTTP 404\n");
  EXPECT_EQ(server->requests().size(), 4u);

  // Nothing listens: every attempt fails to connect.
  EXPECT_EQ(run({"diag-catalog", "refused.txt"}), 0);
  EXPECT_EQ(read_file(folder.path() / "refused.txt"),
            "ERR: request failed: error sending request for url (" + models_url + ")\n");
}

TEST_F(DiagCatalog, ABodyCutShortFailsTheAttemptWhateverTheStatus) {
  EXPECT_EQ(report_for({cut_short(503, 1000, R"({"data":[)")}),
            "ERR: reading response failed: request or response body error for url (" + models_url +
                ")\n");
  EXPECT_EQ(server->requests().size(), 4u);
}

TEST_F(DiagCatalog, AnswersThatAreNotJsonEndAtOnce) {
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head><body>We are down for "
      "maintenance, back soon.</body></html>";
  EXPECT_EQ(
      report_for({answer(200, page, "text/html")}),
      "ERR: unexpected response (expected value at line 1 column 1): " + page.substr(0, 80) + "\n");
  EXPECT_EQ(server->requests().size(), 1u);

  EXPECT_EQ(report_for({answer(200, "")}),
            "ERR: unexpected response (EOF while parsing a value at line 1 column 0): \n");
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(DiagCatalog, InvalidUtf8BecomesTheReplacementCharacter) {
  EXPECT_EQ(report_for({answer(200,
                               "{\"data\":[{\"name\":\"m\",\"tags\":[\"a\xFF\xC3"
                               "b\"]}]}")}),
            "OK 1 entries\n[\n    \"m:a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\",\n]\n");
}

TEST_F(DiagCatalog, ReportPathRules) {
  ScriptedServer empty({answer(200, R"({"data":[]})")}, QUORL_CHAT_DIAG_TEST_PORT);
  ASSERT_TRUE(empty.listening());

  EXPECT_EQ(run({"diag-catalog"}), 0);
  EXPECT_EQ(read_file(folder.path() / "quorl-catalog-diag.txt"), "OK 0 entries\n[]\n");

  EXPECT_EQ(run({"diag-catalog", "out.txt", "extra"}), 0);
  EXPECT_EQ(read_file(folder.path() / "out.txt"), "OK 0 entries\n[]\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "extra"));

  // An existing report is replaced whole.
  std::ofstream(folder.path() / "old.txt") << std::string(500, 'x');
  EXPECT_EQ(run({"diag-catalog", "old.txt"}), 0);
  EXPECT_EQ(read_file(folder.path() / "old.txt"), "OK 0 entries\n[]\n");

  // A report that cannot be written changes nothing about the exit status.
  EXPECT_EQ(run({"diag-catalog", "missing/report.txt"}), 0);
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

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
