// Per-window host-side records of the runtime: the scroll-bar host identity, the title-bar
// double-press detector and the window-title request.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace quon::runtime::host {

// The identity the view call's scroll-bar scope runs under; each one is new.
struct ScrollBarHost {
  static inline std::atomic<uint64_t> NEXT_ID{1};
  uint64_t id = NEXT_ID.fetch_add(1);
};

struct Titlebar {
  std::optional<double> first_press;  // seconds
  float first_x = 0, first_y = 0;
  float band = 0;  // points
  bool double_press = false;
};

struct Title {
  std::optional<std::string> requested;
  std::optional<std::string> shown;
};

}  // namespace quon::runtime::host
