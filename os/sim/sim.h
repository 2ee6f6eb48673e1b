// The simulated desktop as a whole. Each framework keeps its simulated half beside it
// (os/<framework>/sim.h); this is the one point that resets all of them, so that every test
// starts from the same desktop.
#pragma once

namespace os::sim {

// Resets every part of the simulated desktop to its initial state (tests call this between
// cases), then the per-run state registered with base::run_reset (all but the main queue, which
// then drops any job a hook posted).
void reset();

}  // namespace os::sim
