// Per-frame time accumulators that the tooling reads: the perf-warning budget (switched on for
// the whole process) and the interaction tracker (switched on per thread). Each keeps six phases
// per thread; the paint build adds its own duration to the paint phase.
#pragma once

#include <array>

namespace quon::runtime::budget {

inline constexpr int kPhases = 6;
inline constexpr int kPaint = 4;
using Phases = std::array<double, kPhases>;  // milliseconds

// The perf-warning budget's process-wide switch.
void enable(bool on);
bool enabled();
// Adds to this thread's accumulator of the phase; a phase outside 0-5 is ignored.
void add(int phase, double ms);
// This thread's accumulators, emptied.
Phases take();

}  // namespace quon::runtime::budget

namespace quon::runtime::interaction {

// Interaction tracing, switched on for the calling thread.
void trace(bool on);
bool tracing();
void add(int phase, double ms);
budget::Phases take();

}  // namespace quon::runtime::interaction
