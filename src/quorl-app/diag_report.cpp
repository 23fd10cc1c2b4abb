/*
 * Renders a catalogue fetch's outcome as text; a failure returns early with its error line alone.
 */
#include "quorl-app/diag_report.h"

#include "quorl-platform/quoted_text.h"

namespace quorl {

std::string diag_report_text(const std::expected<std::vector<std::string>, std::string>& outcome) {
  if (!outcome) return "ERR: " + outcome.error() + "\n";
  const std::vector<std::string>& entries = *outcome;
  std::string out = "OK " + std::to_string(entries.size()) + " entries\n";
  if (entries.empty()) {
    out += "[]";
  } else {
    out += "[\n";
    for (const std::string& entry : entries) {
      out += "    ";
      out += quoted_text(entry);
      // The last entry gets its comma too, so no entry needs special treatment.
      out += ",\n";
    }
    out += ']';
  }
  out += '\n';
  return out;
}

}  // namespace quorl
