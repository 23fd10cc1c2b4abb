// The chat program's entry: the catalogue diagnostic ("diag-catalog [REPORT]") or the window.
#include <asio.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "quorl-backend-llamacpp/model_check.h"
#include "quorl-app/catalog.h"
#include "quorl-chat/chat_window.h"
#include "quorl-app/diag_report.h"
#include "quorl-app/token.h"
#include "quorl-ui/window_shell.h"
#include "quorl-platform/command_line.h"
#include "quorl-platform/fatal_error.h"
#include "quorl-registry/runtime.h"
#include "quorl/settings.h"

namespace {

// Fetches the catalogue once on a single-threaded runtime and writes the report. A report that
// cannot be written is ignored; only a runtime that cannot be built ends the program with 1.
int run_catalog_diagnostic(const std::filesystem::path& report_path) {
  std::optional<asio::io_context> runtime;
  try {
    // Asio makes its I/O and timer machinery (epoll and its descriptors) and the blocking pool's
    // threads on first use; make them now, so that a runtime that cannot be built fails here
    // and not in the middle of the fetch.
    runtime.emplace(1);
    asio::steady_timer timer(*runtime);
    quorl::runtime::blocking_pool(*runtime);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "rt: %s\n", e.what());
    return 1;
  }

  quorl::CatalogResult outcome = std::unexpected(std::string("no attempt"));
  try {
    asio::co_spawn(*runtime, quorl::fetch_catalog(std::string(quorl::settings::marketplace_url)),
                   [&outcome](std::exception_ptr fault, quorl::CatalogResult result) {
                     if (fault) std::rethrow_exception(fault);
                     outcome = std::move(result);
                   });
    runtime->run();
  } catch (const std::exception& e) {
    outcome = std::unexpected(std::string(e.what()));
  }
  runtime.reset();

  // A list that was read but cannot be written out whole is reported as the memory it lacked.
  std::string report;
  try {
    report = quorl::diag_report_text(outcome);
  } catch (const std::bad_alloc&) {
    outcome = std::unexpected(std::string(quorl::catalog_out_of_memory_text));
    report = quorl::diag_report_text(outcome);
  }
  std::ofstream file(report_path, std::ios::binary | std::ios::trunc);
  if (file) file.write(report.data(), static_cast<std::streamsize>(report.size()));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // First: a copy of this program started to check a weight file does only that, and whatever
  // ran before this call would run in every such copy too.
  quorl::run_model_check_helper_if_started_as_one();
  quorl::attach_parent_console();
  if (argc >= 2 && std::string_view(argv[1]) == "diag-catalog") {
    const std::filesystem::path report_path =
        argc >= 3 ? quorl::command_line_path(argc, argv, 2) : std::filesystem::path("quorl-catalog-diag.txt");
    return run_catalog_diagnostic(report_path);
  }

  // ---- The window ----------------------------------------------------------------------------
  quorl::WindowOptions options;
  options.title = "QUORL Chat";
  options.inner_width = 840.0f;
  options.inner_height = 640.0f;
  options.min_inner_width = 560.0f;
  options.min_inner_height = 420.0f;
  // The marketplace is this program's built-in one (a test copy of the program builds in its own).
  auto creator = [token = quorl::find_token()](
                     quorl::CreationContext& context) -> std::unique_ptr<quorl::WindowApp> {
    return quorl::ChatWindow::create(token, context,
                                     quorl::WorkerSettings{quorl::settings::marketplace_url, {}});
  };
  if (auto shown = quorl::run_window("QUORL Chat", options, creator); !shown) {
    // A program started from Explorer has no standard error: the message then shows in a box.
    quorl::report_fatal_error("QUORL Chat", "Error: " + shown.error() + "\n");
    return 1;
  }
  // The engine worker is never joined and may still be inside a pull or a generation: end the
  // process without running static destructors under its feet. Everything the window keeps is
  // already on disk.
  std::fflush(nullptr);
  std::_Exit(0);
}
