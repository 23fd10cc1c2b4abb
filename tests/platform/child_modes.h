// The platform test program is also the other program its tests start: run_self_helper starts
// it as a helper, the child-process tests start it with "--child" and a mode.
#pragma once

#include "quorl-platform/self_helper.h"

namespace quorl {

// Answers a helper request (self_helper_test.cpp).
[[noreturn]] void answer_helper_request(const HelperRequest& request);

// The first argument that starts the program in a child mode.
inline constexpr const char* kChildMarker = "--child";

// Answers "--child MODE ARGS..." (child_process_test.cpp).
[[noreturn]] void answer_child_mode(int argc, char** argv);

}  // namespace quorl
