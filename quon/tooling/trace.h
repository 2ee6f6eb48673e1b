// The `--trace` opener of live windows: the window host opens the frame trace file
// (trace_file.h) through it on its first drawn frame.
#pragma once

#include <memory>

#include "quon/window/trace.h"

namespace quon::tooling::trace {

// The opener the window host's Trace::open_clock calls: the trace file at the settings' path.
// A file that cannot be made ends the process with status 2.
std::unique_ptr<window::trace::Trace> open(const window::TraceSettings& settings,
                                           std::string_view clock, float width, float height,
                                           double hz, float scale);

// Installs `open` as the process's trace opener.
void install();

}  // namespace quon::tooling::trace
