// Secure keyboard entry as Carbon keeps it: while it is enabled, other processes cannot read
// the keys typed. The system counts the requests: each enable adds one, each disable takes one
// away, and entry stays secure while the count is above zero.
#pragma once

#include <cstdint>

namespace os::carbon {

// Carbon's status codes: 0 is success, anything else the system's error.
using OSStatus = int32_t;
inline constexpr OSStatus kNoErr = 0;

// kNoErr when the request was counted; on an error the count stays as it was.
OSStatus enable_secure_event_input();
// Without an enable to undo, nothing changes.
void disable_secure_event_input();
bool is_secure_event_input_enabled();

}  // namespace os::carbon
