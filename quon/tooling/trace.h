// The `--trace` writer of live windows: JSON lines, one object per line. The first line says
// what was traced ({"trace":"open",...}), then one line per drawn frame, completed with its
// present time when the window's layer reports one, and a closing line with the frame count
// and the surface's statistics line.
#pragma once

#include <memory>

#include "quon/window/trace.h"

namespace quon::tooling::trace {

// The opener the window host's Trace::open_clock calls: writes to the settings' path, or to
// standard error when the path is empty. None when the file cannot be made (the reason is
// printed).
std::unique_ptr<window::trace::Trace> open(const window::TraceSettings& settings,
                                           std::string_view clock, float width, float height,
                                           double hz, float scale);

// Installs `open` as the process's trace opener.
void install();

}  // namespace quon::tooling::trace
