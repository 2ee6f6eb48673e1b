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

#include "quon/window/desktop/desk.h"
#include "quon/window/desktop/frame_loop.h"

namespace quon::window::desktop {

struct RunOptions {
  std::filesystem::path backdrop;
  std::optional<std::pair<float, float>> size{};  // --size, points
  float scale = 2;
  double fps = 60;
  // The dump range, --every, the snapshot frame and the other outputs; `files` is set by `out`.
  OutputPlan plan{};
  uint64_t last_frame = 0;
  std::optional<std::filesystem::path> out{};   // folder of frame_NNNN.png
  std::optional<std::filesystem::path> snap{};  // the snapshot PNG
  std::vector<ScriptEvent> events{};
  // Where the windows were, frame by frame; shared with whoever published it.
  std::shared_ptr<WindowStateLog> log{};
};

// Builds one window's desk form, told whether it is the chosen window and the scale.
using WindowBuilder = std::function<std::unique_ptr<DeskWindow>(bool chosen, float scale)>;

struct RunResult {
  uint64_t frames = 0;  // frames composed
  bool quit = false;    // a window's application asked to quit
};

// Runs the whole desktop: builds the windows in order, opens them on `desktop`, drives frames
// 0 to the last (fewer when the application quits), writes the asked frames and prints the
// summary on standard error. An error is the message that ends the run.
std::expected<RunResult, std::string> run(std::vector<WindowBuilder> windows, size_t chosen,
                                          const VirtualDesktop& desktop, RunOptions options,
                                          bool accessory);

}  // namespace quon::window::desktop
