// The application's native menu bar as windows need it: a newly created window adopts the
// standard application menu, which is made when the application has none yet.
#pragma once

#include "os/appkit/menu.h"
#include "os/appkit/ns_window.h"

namespace quon::platform::native_menu {

namespace standard_macos {
// The standard menu: the application menu (hide, quit), Edit (undo, redo, cut, copy, paste,
// select all) and Window (minimise, zoom).
os::appkit::Menu menu();
// Makes sure the standard menu exists for the new window; a menu the application set is kept.
void adopt(os::appkit::NSWindow& window);
}  // namespace standard_macos

}  // namespace quon::platform::native_menu
