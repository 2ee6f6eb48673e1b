// Secure keyboard entry as Carbon keeps it: while it is enabled, other processes cannot read
// the keys typed. The system counts the requests: each enable adds one, each disable takes one
// away, and entry stays secure while the count is above zero.
#pragma once

#include <cstdint>

namespace os::carbon {

void enable_secure_event_input();
// Without an enable to undo, nothing changes.
void disable_secure_event_input();
bool is_secure_event_input_enabled();

namespace sim {
// The count of enables not undone yet.
uint32_t secure_event_input_count();
}  // namespace sim

}  // namespace os::carbon
