/*
 * Pins the exact text for a result: a count with a bracketed list, empty on one line, with quotes
 * escaped and a trailing comma, or a single error line.
 */
#include "quorl-app/diag_report.h"

#include <gtest/gtest.h>

namespace quorl {
namespace {

TEST(DiagReportText, HasTheThreeForms) {
  using Outcome = std::expected<std::vector<std::string>, std::string>;
  EXPECT_EQ(diag_report_text(Outcome{std::vector<std::string>{}}), "OK 0 entries\n[]\n");
  EXPECT_EQ(diag_report_text(Outcome{std::vector<std::string>{"acme/coder:1b", "q\"x"}}),
            "OK 2 entries\n[\n    \"acme/coder:1b\",\n    \"q\\\"x\",\n]\n");
  EXPECT_EQ(diag_report_text(Outcome{std::unexpected(std::string("HTTP 404"))}), "ERR: HTTP 404\n");
}

}  // namespace
}  // namespace quorl
