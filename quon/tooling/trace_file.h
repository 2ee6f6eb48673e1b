// The frame trace file: a header line, then one line per frame saying which elements exist,
// where they are, how they move, fade, scroll, appear, disappear and retarget, which animation
// tracks run, how well motion sampled the frame and, in a live window, when the frame was
// presented. An element is described once and then named by its id; its entry is written again
// only when one of its quantised values changed.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quon/element/element_info.h"
#include "quon/motion/trace/motion_trace.h"
#include "quon/motion/trace/track_label.h"
#include "quon/window/trace.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime
namespace quon::render::present_time {
class Presents;
class Source;
}  // namespace quon::render::present_time

namespace quon::tooling::trace {

// What one frame line is made of: the runtime's element list and the state around it.
struct FrameInput {
  std::vector<element::ElementInfo> elements;
  std::unordered_set<std::string> empty_leaves;  // key paths of childless nodes drawing nothing
  bool motion_off = false, reduced_motion = false;
  bool pressed = false;             // a pointer press is in progress
  std::vector<std::string> events;  // interaction lines since the previous frame line
  // The retained nodes' motion targets in node order: frame x, y, width, height, offset x, y,
  // scale.
  std::vector<std::pair<std::string, std::array<float, 7>>> targets;
  std::vector<motion::trace::TrackLabel> tracks;
  bool animating = false;
  std::vector<std::string_view> why;  // animation sources while animating
  uint64_t scene_edges = 0;
  float position_error_px = 0;
  uint64_t retarget_lanes = 0;
  float velocity_error = 0;
  std::vector<std::tuple<std::string, std::string, float>> samples;  // name, kind, value
};

// Reads the frame from the runtime; the interaction lines are moved out of it, so that each is
// written once.
FrameInput read_frame(runtime::Core& rt);

// When the frame is expected on screen and which drawable shows it.
struct PresentTarget {
  std::optional<double> target_ms;  // on the trace's clock
  std::optional<uint64_t> drawable;
  bool continuous = false;
};

class Trace final : public window::trace::Trace {
 public:
  // Creates the file (and its folders) and writes the header; a file that cannot be created
  // ends the process with status 2.
  static std::unique_ptr<Trace> open_clock(const std::string& path, std::string_view clock,
                                           float width, float height, double hz, float scale);
  static std::unique_ptr<Trace> open(const std::string& path, float width, float height, double hz,
                                     float scale) {
    return open_clock(path, "virtual", width, height, hz, scale);
  }
  ~Trace() override;

  // The element's id, interned on first sight; ids start at 1 and are never reused.
  uint32_t id(std::string_view path);

  // Writes (or queues until its present time) the line of one frame at `frame_ms` on the
  // trace's clock.
  void write_frame(const FrameInput& frame, const PresentTarget& present, double frame_ms,
                   double cpu_ms);
  void write_frame(window::HostRuntime& rt, const window::trace::FrameRecord& frame, double cpu_ms,
                   double elapsed_ms) override;

  void record_presents(std::shared_ptr<render::present_time::Log> log) override;
  void record_source(std::shared_ptr<render::present_time::Source> source);
  void record_surface(std::shared_ptr<render::surface_stats::Shared> stats) override;
  void record_app_report(std::function<std::string()> report) { app_report_ = std::move(report); }
  void settle_presents(std::chrono::nanoseconds limit) override;

  bool trace_all = false;

 private:
  struct Entry {
    std::array<int64_t, 6> values{};  // x, y, width, height ×100, opacity ×1000, v4 ×100
    uint32_t flags = 0;
    std::array<int64_t, 4> visible{};  // ×100, in single precision
    friend bool operator==(const Entry&, const Entry&) = default;
  };
  struct Descriptor {
    std::string name, cls, host;
    friend bool operator==(const Descriptor&, const Descriptor&) = default;
  };

  Trace(std::FILE* out, std::string path);
  void write(std::string_view text);
  void finish(std::string line, const PresentTarget& present);

  std::unique_ptr<render::present_time::Presents> presents_;
  std::FILE* out_;
  motion::TraceChannels channels_;
  std::string path_;
  std::unordered_map<std::string, uint32_t> ids_;
  std::unordered_map<uint32_t, Descriptor> descriptors_;
  std::unordered_map<uint32_t, Entry> entries_;
  std::unordered_map<uint32_t, std::array<int64_t, 2>> scrolls_;
  std::unordered_map<uint32_t, std::pair<std::string, std::string>> channel_names_;
  std::unordered_map<uint32_t, std::array<int64_t, 7>> retargets_;
  std::shared_ptr<render::surface_stats::Shared> stats_;
  std::function<std::string()> app_report_;
  std::optional<uint64_t> last_index_;
  double hz_ = 60;
};

}  // namespace quon::tooling::trace
