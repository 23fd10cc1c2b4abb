// The catalogue diagnostic as a real process: the test copy of the program, whose built-in
// marketplace URL is http://127.0.0.1:QUORL_CHAT_DIAG_TEST_PORT, against a scripted server there.
#include <gtest/gtest.h>

#include "diag_catalog_fixture.h"

namespace quorl {
namespace {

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

// Three failures and a success make four requests, so there are three gaps to measure. Only a
// lower bound is checked, because a slow machine can stretch a pause.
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
  // One scripted reply, yet four requests: a 404 is retried just like a 503, and the report names
  // the status of the final attempt.
  EXPECT_EQ(report_for({answer(404, R"({"error":{"message":"no"}})")}), "ERR: HTTP 404\n");
  EXPECT_EQ(server->requests().size(), 4u);

  // Nothing listens: every attempt fails to connect.
  EXPECT_EQ(run({"diag-catalog", "refused.txt"}), 0);
  EXPECT_EQ(read_file(folder.path() / "refused.txt"),
            "ERR: request failed: error sending request for url (" + models_url + ")\n");
}

TEST_F(DiagCatalog, ABodyCutShortFailsTheAttemptWhateverTheStatus) {
  // The body ends before its announced length, and that error is reported in place of the 503. It
  // counts as a failed attempt, so all four are used.
  EXPECT_EQ(report_for({cut_short(503, 1000, R"({"data":[)")}),
            "ERR: reading response failed: request or response body error for url (" + models_url +
                ")\n");
  EXPECT_EQ(server->requests().size(), 4u);
}

TEST_F(DiagCatalog, AnswersThatAreNotJsonEndAtOnce) {
  const std::string page =
      "<!DOCTYPE html>\n<html><head><title>Maintenance</title></head><body>We are down for "
      "maintenance, back soon.</body></html>";
  // The page is longer than 80 bytes, and only its first 80 are quoted in the report.
  EXPECT_EQ(
      report_for({answer(200, page, "text/html")}),
      "ERR: unexpected response (expected value at line 1 column 1): " + page.substr(0, 80) + "\n");
  // A complete 200 answer that does not parse is final, so there is no second request.
  EXPECT_EQ(server->requests().size(), 1u);

  EXPECT_EQ(report_for({answer(200, "")}),
            "ERR: unexpected response (EOF while parsing a value at line 1 column 0): \n");
  EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(DiagCatalog, InvalidUtf8BecomesTheReplacementCharacter) {
  // FF is never valid and C3 lacks its continuation byte, so each becomes one U+FFFD. The literal
  // is split before b because b is a hex digit and would otherwise be read as part of the \xC3
  // escape.
  EXPECT_EQ(report_for({answer(200,
                               "{\"data\":[{\"name\":\"m\",\"tags\":[\"a\xFF\xC3"
                               "b\"]}]}")}),
            "OK 1 entries\n[\n    \"m:a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b\",\n]\n");
}

TEST_F(DiagCatalog, ReportPathRules) {
  // Started by hand because report_for always passes report.txt, while these runs each need other
  // arguments.
  ScriptedServer empty({answer(200, R"({"data":[]})")}, QUORL_CHAT_DIAG_TEST_PORT);
  ASSERT_TRUE(empty.listening());

  // Without a path the report goes to a default name in the working folder.
  EXPECT_EQ(run({"diag-catalog"}), 0);
  EXPECT_EQ(read_file(folder.path() / "quorl-catalog-diag.txt"), "OK 0 entries\n[]\n");

  EXPECT_EQ(run({"diag-catalog", "out.txt", "extra"}), 0);
  EXPECT_EQ(read_file(folder.path() / "out.txt"), "OK 0 entries\n[]\n");
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "extra"));

  // An existing report is replaced whole.
  std::ofstream(folder.path() / "old.txt") << std::string(500, 'x');
  // The new report is 16 bytes against the old 500, so writing without truncating would leave a
  // tail of x characters.
  EXPECT_EQ(run({"diag-catalog", "old.txt"}), 0);
  EXPECT_EQ(read_file(folder.path() / "old.txt"), "OK 0 entries\n[]\n");

  // A report that cannot be written changes nothing about the exit status.
  EXPECT_EQ(run({"diag-catalog", "missing/report.txt"}), 0);
  // The missing parent folder is not created either.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing"));
}

}  // namespace
}  // namespace quorl
