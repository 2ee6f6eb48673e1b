// Whether the application shows a Dock icon: its activation policy.
#pragma once

namespace quon::platform::macos {

// Main thread (elsewhere nothing happens): showing first makes sure the application menu
// exists and is filled, then makes the application a regular one; hiding makes it an
// accessory.
void set_dock_icon(bool show);

}  // namespace quon::platform::macos
