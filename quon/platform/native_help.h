// Native tooltips of a main window: the runtime's help regions registered as tooltip rectangles
// of the window's content view, re-registered only where a region appeared or went. Main
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/appkit/ns_window.h"
#include "os/window/window.h"

namespace quon::platform {

// One help region of the runtime: left, top, right, bottom in the content's points from the
// top left, and its text, borrowed for the sync.
struct HelpRegion {
  std::array<float, 4> rect{};
  std::string_view text;
};

namespace help {

// One registered tooltip: the rectangle as registered (after snapping), the string given to
// AppKit as its owner, which the view does not keep alive, and the tag it answered.
struct Region {
  std::string text;
  std::array<float, 4> rect{};
  std::shared_ptr<const os::appkit::NSString> owner;
  os::appkit::ToolTipTag tag = 0;
};

}  // namespace help

class NativeHelp {
 public:
  NativeHelp() = default;
  NativeHelp(const NativeHelp&) = delete;
  NativeHelp& operator=(const NativeHelp&) = delete;
  // Removes every tooltip it registered in one call.
  ~NativeHelp();

  // Brings the registered tooltips in step with the regions snapped to the window's device
  // pixels; a region kept with the same rectangle and text keeps its tag. Without a change, or
  // without a content view, AppKit is not touched.
  void sync(const os::window::Window& window, std::span<const HelpRegion> regions);

  const std::vector<help::Region>& regions() const { return regions_; }

 private:
  std::vector<help::Region> regions_;
  std::shared_ptr<os::appkit::NSView> view_;
  // Scratch of each sync, kept to spare the allocations.
  std::vector<HelpRegion> wanted_;
  std::vector<uint8_t> staying_, present_;
};

}  // namespace quon::platform
