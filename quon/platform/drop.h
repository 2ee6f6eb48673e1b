// Files dropped onto a window from other applications: the window's content view becomes a
// drop target (a "QuonDrops_" subclass of its class), its dragging callbacks queue the steps of
// each drag (enter with the hovered names, move, drop with local paths, leave), and the host
// takes them once per frame. Dragged image data and promised files are written into a fresh
// private folder first, so that every drop arrives as local file paths.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/appkit/ns_window.h"
#include "os/window/window.h"

namespace quon::platform::drop {

struct Step {
  enum class Kind : uint8_t { Enter = 0, Move = 1, Drop = 2, Leave = 3 };
  Kind kind = Kind::Enter;
  float x = 0, y = 0;              // points from the view's top left (Enter, Move, Drop)
  std::vector<std::string> paths;  // Enter: the hovered names; Drop: the local paths
  friend bool operator==(const Step&, const Step&) = default;
};

// Makes the window's AppKit view a drop target; other windows are left alone, as is a view
// whose subclass can be neither made nor found.
void install(const os::window::Window& window);
// The view's queued steps in order, leaving its queue empty.
std::vector<Step> take(const os::window::Window& window);
std::vector<Step> take_view(const os::appkit::NSView& view);

// Queues a step for the view (main thread): a move replaces a move queued just before it;
// enter and move make the view hover, drop and leave end that.
void queue(const void* view, Step step);

// The name stem of image data dragged from the web page at `url`: its path's last segment
// without extension, at most 80 characters, NUL, ':' and '\' removed; "Image" without a usable
// one.
std::string file_stem(std::optional<std::string_view> url);

// A fresh private folder for one drop: "quon-drops" in the per-user temporary folder, then
// "{pid}-{ms}-{n}"; none when either cannot be made private to the user.
std::optional<std::filesystem::path> drop_folder();

// Writes `bytes` into the folder under the first free name of "{stem}.{ext}", "{stem} 2.{ext}",
// ... (created exclusively, mode 0600, links not followed); none when writing fails.
std::optional<std::string> write_dropped(const std::filesystem::path& folder, std::string_view stem,
                                         std::string_view ext, std::span<const uint8_t> bytes);

}  // namespace quon::platform::drop
