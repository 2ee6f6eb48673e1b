// The simulated desktop's assistive client: it connects to a window's accessibility tree and
// leaves it, asks for actions on its nodes, and reads what the window's adapter sent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "os/ax/adapter.h"

namespace os::sim::assistive {

// Each answers false when the window has no adapter.
bool activate(uint64_t window);
bool deactivate(uint64_t window);
bool request(uint64_t window, ax::ActionRequest request);

// Whether the window has a live adapter.
bool attached(uint64_t window);
// The updates the window's adapters sent, the last one, and the last focus they reported.
size_t updates(uint64_t window);
std::optional<ax::TreeUpdate> last_update(uint64_t window);
std::optional<bool> focused(uint64_t window);

}  // namespace os::sim::assistive
