// The headless run's frame loop once the window's runtime exists: the virtual desktop it is
// placed on, the GPU target it is drawn into, the frames stepped on the virtual clock with the
// script's events delivered, the captures handed to the outputs, the trace, the tree, the
// motion-gate report and the summary lines.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "quon/tooling/args.h"
#include "quon/tooling/chrome.h"
#include "quon/tooling/deliver.h"
#include "quon/tooling/script.h"
#include "quon/tooling/shots.h"
#include "quon/tooling/timeline.h"
#include "quon/window/desktop/displays.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::tooling::headless {

using Clock = std::chrono::steady_clock;

// The script's events and the timeline of a headless run: a malformed script or timing option
// ends the process through args::die.
struct Plan {
  std::vector<Ev> events;
  Timeline timeline;
  std::shared_ptr<const nlohmann::json> script;  // the --script file's JSON, none without one
};
Plan plan(const Args& args);

// A window placement the application asked for: at an offset from a display's origin, or from
// the pointer, at the window's own size.
struct PlaceRequest {
  bool at_pointer = false;
  uint32_t display = 0;
  float x = 0, y = 0;
};
window::desktop::PlacementRequest placement_request(const PlaceRequest& p,
                                                    const window::desktop::Frame& frame);

// What the loop needs of the application and the window, beside the runtime.
struct Setup {
  Args args;
  Plan plan;
  std::pair<float, float> size{};  // the viewport, points
  float scale = 2;
  std::pair<uint32_t, uint32_t> pixels{};
  bool dark = true;
  bool transparent = false;
  std::optional<std::array<Rect, 3>> lights;            // the traffic lights, with --chrome
  std::optional<std::pair<int32_t, int32_t>> position;  // the window's requested position
  // The bounds of the window's size (points) that animated size requests are held to.
  std::optional<std::pair<float, float>> min_size, max_size;
  Clock::time_point run_start, state_at, runtime_at;
  // Runs the work queued through the application's handle: the placement it asked for.
  std::function<std::optional<PlaceRequest>(runtime::Core&)> apply_queued;
  // Runs the shortcuts and menu items that fired.
  std::function<void()> serve;
  Services services;
};

// Runs frames 0 to the timeline's end with the outputs already started (`shots`).
void run_frames(Setup setup, runtime::Core& rt, std::unique_ptr<shots::Shots> shots);

// Sleeps for QUON_HEADLESS_WAIT seconds when it reads as a finite number above 0 (at most an
// hour); anything else is ignored.
void wait_from_env();

// Each side points × scale, rounded half away from zero, at least 1.
std::pair<uint32_t, uint32_t> pixel_size(std::pair<float, float> points, float scale);

// The percentile rule of the summary: index round((n − 1) × q) of the sorted list; 0 when empty.
double percentile(std::span<const double> sorted, double q);

// The summary of the frame CPU times: "frame cpu mean {:.3} ms p50 {:.3} p95 {:.3} max {:.3}"'s
// numbers and the two lists' percentiles.
struct Summary {
  double fps = 60;
  double gpu_init_ms = 0;
  std::vector<double> all, animating, at_rest;  // frame CPU milliseconds
  size_t instances = 0, layout_nodes = 0;
  uint64_t glyphs = 0;
};
// The two summary lines, each with its line feed.
std::string summary_lines(const Summary& s);

// The traffic-light report's lines: one per keyed, visible element with text or the role
// "icon", "button" or "textbox" overlapping the lights' box (4 points around them), then the
// closing line with the count.
std::string chrome_report(std::span<const element::ElementInfo> elements,
                          const std::array<Rect, 3>& lights);

}  // namespace quon::tooling::headless
