// Per-window host-side records of the runtime: the scroll-bar host identity, the title-bar
// press detector, the window-title request and the state of files dragged over the window.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::runtime::host {

// How soon the runtime wants a frame, in rising order.
enum class RedrawDemand : uint8_t {
  Idle,
  Soon,  // wakes or motion want frames
  Now,   // work is pending now
};

// The identity the view call's scroll-bar scope runs under; each one is new.
struct ScrollBarHost {
  static inline std::atomic<uint64_t> NEXT_ID{1};
  uint64_t id = NEXT_ID.fetch_add(1);
};

// Tells a window drag from a title-bar double click. The host writes `band` before each press
// and reads and resets `outcome` after it: none nothing to do, false start a window drag, true
// perform the title bar's double-click action.
struct Titlebar {
  struct Press {
    double time = 0;  // runtime seconds
    float x = 0, y = 0;
  };
  std::optional<Press> last;
  float band = 0;  // points
  std::optional<bool> outcome;

  // A press on the window background; only presses inside the band count.
  void press_empty(double time, float x, float y, double interval);
  // A press on an element marked as a window drag region.
  void press_region(double time, float x, float y, double interval);

 private:
  // Whether this press completes a double click with the last one; records it either way.
  bool second_press(double time, float x, float y, double interval);
};

// The window-title request; the host applies the text while `changed` is set and clears it.
struct Title {
  std::optional<std::string> text;
  bool changed = false;

  void set(std::string next);
  // The initial title of a window that has none yet; not a change to apply.
  void start(std::string_view initial);
};

// Files dragged over the window: where, which, and the element that would take them.
struct FileDrag {
  struct Target {
    std::string key;
    bool accepts = false;
    friend bool operator==(const Target&, const Target&) = default;
  };
  bool active = false;
  bool move_pending = false;                     // a "moved" drop-hover action waits in the queue
  std::optional<std::array<float, 2>> position;  // window points
  std::vector<std::string> paths;
  std::optional<Target> target;
};

}  // namespace quon::runtime::host
