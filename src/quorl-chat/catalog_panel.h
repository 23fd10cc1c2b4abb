// The catalogue panel: the models of the marketplace, a filter, and a pick by click or by Enter
// in the filter when exactly one entry matches.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quorl-chat/chat_window.h"

namespace quorl {

void catalog_panel(ChatWindow& window, FrameRequests& requests);
void catalog_rows(const std::vector<std::string>& catalog, const std::string& key,
                  const std::optional<std::string>& selected, bool busy,
                  std::optional<std::string>& pick);

// The pick that Enter in the filter makes: the only matching entry, if exactly one matches.
std::optional<std::string> single_catalog_match(const std::vector<std::string>& catalog,
                                                const std::string& key);

}  // namespace quorl
