// Whether the machine's run queue is saturated (one-minute load average at least the CPU
// count), cached for 5 seconds.
#pragma once

namespace quon::instrument::runq {

bool saturated();

}  // namespace quon::instrument::runq
