// Waiting for the user or the system to ask a program to stop (Ctrl+C, a termination request).
#pragma once

namespace quorl {

// Makes stop requests wait for `wait_for_stop_request`: on POSIX SIGINT and SIGTERM are blocked
// in the calling thread and every thread it starts afterwards, so call it before starting any.
void hold_stop_requests();

// Returns once a stop request has arrived.
void wait_for_stop_request();

}  // namespace quorl
