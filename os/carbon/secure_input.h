// Secure keyboard entry as Carbon keeps it: while it is enabled, other processes cannot read
// the keys typed. The system counts the requests: each enable adds one, each disable takes one
// away, and entry stays secure while the count is above zero.
#pragma once

namespace os::carbon {

void enable_secure_event_input();
// Without an enable to undo, nothing changes.
void disable_secure_event_input();
bool is_secure_event_input_enabled();

}  // namespace os::carbon
