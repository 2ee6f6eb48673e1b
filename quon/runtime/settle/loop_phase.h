// Loops kept in phase with the runtime clock over stalled frames.
#pragma once

#include "quon/runtime/core.h"

namespace quon::runtime::settle {

// Catches the loop tracks up with the drift between the runtime clock and motion time
// (motion/loop_clock).
void rebase_loops(Core& rt);

}  // namespace quon::runtime::settle
