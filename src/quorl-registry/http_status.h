// HTTP status codes as the messages of this program write them.
#pragma once

#include <string>

namespace quorl::http {

// The standard reason phrase of a status code ("Not Found"), or nullptr for a code without one.
const char* http_reason_phrase(int status);

// The code and its reason phrase separated by one space ("401 Unauthorized"); a code without a
// standard phrase reads "599 <unknown status code>".
std::string http_status_text(int status);

}  // namespace quorl::http
