// State that keeps what the system said once per run (a cached preference, a decision taken from
// the environment, an observer installed) and starts over when a test starts a new simulated
// run, as in a new process. Production never resets, so nothing registered here ever runs.
#pragma once

namespace base::run_reset {

// Registers `hook` to run at every reset from now on, in the order of registration; any thread.
void on_reset(void (*hook)());

// Runs every registered hook, in order. The simulated desktop's reset calls it.
void reset();

}  // namespace base::run_reset
