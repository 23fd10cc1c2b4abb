// The catalogue diagnostic run as a real process: the test copy of the program, whose built-in
// marketplace URL is http://127.0.0.1:QUORL_CHAT_DIAG_TEST_PORT, against a scripted server there.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/scripted_server.h"
#include "support/scratch_dir.h"

namespace quorl {
namespace diag_catalog {

inline const std::string models_url =
    "http://127.0.0.1:" + std::to_string(QUORL_CHAT_DIAG_TEST_PORT) + "/v1/models";

inline std::optional<std::string> read_file(const std::filesystem::path& path) {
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

}  // namespace diag_catalog
using namespace diag_catalog;
}  // namespace quorl
