// desktop::run: every window of the application on the virtual desktop, composed frame by frame
// over the backdrop, with the frames written as PNG and the run's lines printed. The tooling
// parses the options and the script; this takes what it made of them.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quon/runtime/input/keycaps.h"
#include "quon/window/desktop/desk.h"
#include "quon/window/desktop/frame_loop.h"
#include "quon/window/desktop/readback.h"

namespace quon::window::desktop {

// Where the frames read back go, made by the tooling for the output's pixel size: every frame
// in copy order, then the end of the run. An error is the message that ends the run.
class FrameSink {
 public:
  virtual ~FrameSink() = default;
  virtual std::expected<void, std::string> take(ReadFrame frame) = 0;
  virtual std::expected<void, std::string> finish() = 0;
};
using SinkFactory = std::function<std::expected<std::unique_ptr<FrameSink>, std::string>(
    uint32_t width, uint32_t height)>;

struct RunOptions {
  std::filesystem::path backdrop;
  std::optional<std::pair<float, float>> size{};  // --size, points
  float scale = 2;
  double fps = 60;
  // The dump range, --every, the snapshot frame and the other outputs.
  OutputPlan plan{};
  uint64_t last_frame = 0;
  // The frames' outputs; without one, frames asked for by the plan are read back and dropped.
  SinkFactory sink{};
  std::vector<ScriptEvent> events{};
  // Where the windows were, frame by frame; shared with whoever published it.
  std::shared_ptr<WindowStateLog> log{};
  // --trace (the chosen window's, on the virtual clock) and --tree (at the snapshot frame).
  std::optional<std::string> trace{};
  bool trace_all = false;
  std::optional<std::string> tree{};
  // The keystroke overlay of --keys and --pointer, and what a routed event shows on it (given
  // the desk's last press point, and whether its keys went to a secure field).
  struct Keycaps {
    std::optional<runtime::input::keycaps::Corner> corner{};
    runtime::input::keycaps::Theme theme = runtime::input::keycaps::Theme::Auto;
    bool presses = false;
    bool dark = true;  // when the key window cannot tell
    std::function<void(runtime::input::keycaps::Overlay&, const ScriptEvent&, Point,
                       bool concealed)>
        show{};
  };
  std::optional<Keycaps> keycaps{};
};

// Builds one window's desk form, told whether it is the chosen window and the scale.
using WindowBuilder = std::function<std::unique_ptr<DeskWindow>(bool chosen, float scale)>;

struct RunResult {
  uint64_t frames = 0;  // frames stepped
  bool quit = false;    // a window's application asked to quit
};

// Runs the whole desktop: builds the windows in order, opens them on `desktop`, drives frames
// 0 to the last (fewer when the application quits), hands the asked frames to the sink, ends it
// and prints the summary on standard error. An error is the message that ends the run.
std::expected<RunResult, std::string> run(std::vector<WindowBuilder> windows, size_t chosen,
                                          const VirtualDesktop& desktop, RunOptions options,
                                          bool accessory);

}  // namespace quon::window::desktop
