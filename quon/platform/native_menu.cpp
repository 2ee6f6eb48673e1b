// The standard application menu a new window adopts.
#include "quon/platform/native_menu.h"

namespace quon::platform::native_menu::standard_macos {

os::appkit::Menu menu() {
  using os::appkit::Menu;
  Menu bar;
  bar.submenus = {
      Menu{"", {{"Hide", "h"}, {"Hide Others", "h"}, {"Show All", ""}, {"Quit", "q"}}, {}},
      Menu{"Edit",
           {{"Undo", "z"},
            {"Redo", "Z"},
            {"Cut", "x"},
            {"Copy", "c"},
            {"Paste", "v"},
            {"Select All", "a"}},
           {}},
      Menu{"Window", {{"Minimize", "m"}, {"Zoom", ""}}, {}},
  };
  return bar;
}

void adopt(os::appkit::NSWindow&) {
  if (!os::appkit::main_menu()) os::appkit::set_main_menu(menu());
}

}  // namespace quon::platform::native_menu::standard_macos
