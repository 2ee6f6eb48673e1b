// What the tooling makes of the options for a virtual-desktop run: the displays, the frame
// timeline and the run's own options. Scripts are not read here: a run with --script is refused.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "quon/tooling/args.h"
#include "quon/window/desktop/displays.h"
#include "quon/window/desktop/run.h"

namespace quon::tooling {

// One primary display with id 1 at (0, 0): --size points when given, else (with --desktop) the
// backdrop's pixels divided by the scale, else 1920 × 1080 pixels divided by the scale. The
// error is the backdrop's message.
std::expected<window::desktop::VirtualDesktop, std::string> desktop(const Args& args);

// The frames of a recorded run, at --fps (60): the first dumped frame (--start), how many are
// dumped (--frames, else --duration rounded up to whole frames, else 1), the snapshot frame
// (--at, else the last dumped one) and the last frame run (the later of the two).
struct Timeline {
  double fps = 60;
  double period = 1.0 / 60;
  uint64_t first = 0, count = 1;
  uint64_t snapshot = 0;
  uint64_t last = 0;

  static std::expected<Timeline, std::string> of(const Args& args);
};

// The desktop run's options from the tooling's: the backdrop, size and scale, the timeline and
// the outputs. Options the desktop run does not serve yet are refused with a message.
std::expected<window::desktop::RunOptions, std::string> desktop_options(const Args& args);

}  // namespace quon::tooling
