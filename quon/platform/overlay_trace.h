// Whether overlay pointer events are traced: QUON_OVERLAY_TRACE_INPUT set at all, whatever its
// value, read once per process.
#pragma once

namespace quon::platform {

bool overlay_trace_input();

}  // namespace quon::platform
