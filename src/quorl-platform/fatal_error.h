// Telling the user why the program cannot go on.
#pragma once

#include <string_view>

namespace quorl {

// Whether what the program writes to standard error reaches anyone. Only a Windows program of the
// GUI subsystem started without a console or a redirection (from Explorer, say) has none.
bool standard_error_leads_somewhere();

// Writes `text` to standard error and, where that leads nowhere, shows it in a message box with
// the caption `title` until the user closes it.
void report_fatal_error(std::string_view title, std::string_view text);

}  // namespace quorl
