// What the desktop run's frame loop does that stands on its own: the output size, which
// frames are read back and for what, stepping the windows, the window-state log, the events
// due in a frame, and the run's report lines.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "quon/window/desktop/desk.h"
#include "quon/window/desktop/readback.h"

namespace quon::window::desktop {

// Each side is points × scale, rounded; 1 to `max_side` pixels, else the run's message.
std::expected<std::pair<uint32_t, uint32_t>, std::string> output_pixels(float width, float height,
                                                                        float scale,
                                                                        uint32_t max_side);

// What the options ask of the frames: the dump range [first, first + count), every n-th frame
// of it written, and the other outputs.
struct OutputPlan {
  uint64_t first = 0, count = 0;
  uint32_t every = 1;
  bool files = false;  // --out or --strip
  bool video = false;
  std::optional<uint64_t> snapshot_frame{};  // --at
  bool snap = false;
  bool first_pixels = false;
};

struct FrameOutputs {
  bool dump = false, video = false, snapshot = false, first_pixels = false;
  bool read_back() const { return dump || video || snapshot || first_pixels; }
  Shot shot(uint64_t index) const;
};

FrameOutputs outputs_for(const OutputPlan& plan, uint64_t frame);
// The PNG name of a dumped frame, numbered from the start of the dump range.
std::string frame_file_name(uint64_t frame, uint64_t first);

// Events are due in the frame at t when their time is at most t + 1e-9 s. Answers the index
// after the last due event, starting from `next`.
size_t due_until(std::span<const ScriptEvent> events, size_t next, double t);
// Whether the run settles and steps once before frame 0: the first event that is not a mark
// is at time zero.
bool needs_preroll(std::span<const ScriptEvent> events);

// One frame's stepping: settle, advance every window by dt, settle, then at most 8 extra
// passes for visible windows that need another frame.
void step_windows(Desk& desk, std::span<DeskWindow* const> windows, const VirtualDesktop& desktop,
                  double t, double dt);

// The run's shared record of where windows were: appended to once per frame under its lock.
struct WindowStateLog {
  std::mutex mutex;
  std::vector<WindowState> entries;
};

// Appends an entry for each window whose state differs from its last report (or that has not
// been reported yet).
class StateReporter {
 public:
  void report(const Desk& desk, size_t windows, double t, WindowStateLog& log);

 private:
  std::vector<std::optional<WindowState>> last_;
};

// "quon-first-pixels {...}" with its line break.
std::string first_pixels_line(double frame_cpu_ms, double gpu_init_ms, double headless_ms,
                              uint64_t pixel_bytes);
// The end-of-run summary, with its line break.
std::string summary_line(size_t windows, uint64_t frames, double wall_s, double gpu_init_ms,
                         std::span<const double> frame_cpu_ms);
// The tree's "windows" array: compact JSON of each window's state.
std::string windows_json(std::span<const WindowState> states);

}  // namespace quon::window::desktop
