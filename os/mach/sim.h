// Failure injection for the thread interface: each call can be made to fail.
#pragma once

namespace os::mach::sim {

enum class Call { Info, Suspend, State, StackBounds };

// While set, the call fails with "injected failure".
void fail(Call call, bool on);
// Ends every injected failure.
void reset();

// For the thread layer.
bool failing(Call call);

}  // namespace os::mach::sim
