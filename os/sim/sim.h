// The simulated desktop: one process-wide object that holds what the operating system would
// hold when the real thing is not on this machine. Each part of the os layer keeps its
// simulated state in its own file and registers a reset, so tests start from a clean desktop.
#pragma once

#include <functional>

namespace os::sim {

// Resets every registered part to its initial state (tests call this between cases).
void reset();

// Registers a part's reset. Meant for a namespace-scope object in the part's source file:
//   const os::sim::OnReset reset_keychain([] { ... });
struct OnReset {
  explicit OnReset(std::function<void()> hook);
};

}  // namespace os::sim
