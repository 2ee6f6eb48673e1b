// Display bounds from the desktop's screens: AppKit's frames have their origin at the bottom
// left of the main screen, CoreGraphics' at its top left.
#include "os/cg/display.h"

#include <vector>

#include "os/appkit/ns_window.h"

namespace os::cg {

DirectDisplayId main_display_id() {
  const std::vector<appkit::NSScreen> screens = appkit::screens();
  return screens.empty() ? 0 : screens.front().number;
}

DisplayRect display_bounds(DirectDisplayId display) {
  const std::vector<appkit::NSScreen> screens = appkit::screens();
  if (screens.empty() || display == 0) return {};
  const double main_height = screens.front().frame.height;
  for (const appkit::NSScreen& s : screens)
    if (s.number == display)
      return {s.frame.x, main_height - s.frame.y - s.frame.height, s.frame.width, s.frame.height};
  return {};
}

}  // namespace os::cg
