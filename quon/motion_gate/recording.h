// A motion-gate recording of a headless run and the sampler that fills it: per keyed element one
// sample a frame (geometry, opacity, loop phase, flags), its words as they change and its paint;
// per frame the commit causes, scrolling, the awake flag, the raster of the window and the shown
// tooltip; and the frames at which scripted input arrived. The evidence files are written from
// it after the run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/element/element_info.h"
#include "quon/motion_gate/check/paint.h"
#include "quon/motion_gate/check/raster.h"
#include "quon/motion_gate/paint_probe.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::motion_gate::check {

// (x, y, width, height), window points.
using Rect = std::array<float, 4>;

// Sample flag bits.
inline constexpr uint8_t LEAVING = 0x01;
inline constexpr uint8_t SCROLLING = 0x02;
inline constexpr uint8_t GROWING = 0x04;
inline constexpr uint8_t INTENT = 0x08;
inline constexpr uint8_t EXEMPT = 0x10;
inline constexpr uint8_t TEXT = 0x20;
inline constexpr uint8_t SHOWS = 0x80;

// Commit-cause names by bit.
inline constexpr std::array<std::string_view, 10> COMMIT_CAUSES = {
    "poll",     "input",  "layout",  "read",  "dirty",
    "relayout", "settle", "virtual", "route", "instant"};

// One element in one frame.
struct Snap {
  Rect rect{};
  Rect visible{};  // rect cut by the clip on screen
  std::array<float, 2> scroll{};
  float opacity = 1;
  float scale = 1;
  float phase = 0;  // NaN without a loop
  uint8_t flags = 0;
};

// One element over the run, by name.
struct Track {
  std::optional<uint64_t> parent;
  std::string name;
  std::vector<std::pair<uint64_t, Snap>> samples;  // ascending frames, one a frame at most
  std::vector<std::pair<uint64_t, std::string>> texts;
  std::vector<std::pair<uint64_t, std::string>> selectable_texts;
  std::vector<std::optional<paint::Paint>> paints;  // by sample
  std::optional<std::string> first_text;

  // The position of the sample at exactly `frame` (binary search), or none.
  std::optional<size_t> sample_at(uint64_t frame) const;
};

struct Recording {
  Recording(float width, float height, double fps) : width(width), height(height), fps(fps) {}

  std::vector<Track> tracks;
  std::unordered_map<std::string, size_t> index;
  std::vector<std::pair<uint64_t, std::string>> inputs;
  std::vector<std::pair<bool, uint16_t>> commit_log;  // (scrolling, causes bits 0 to 3)
  std::vector<bool> instant;
  std::vector<bool> awake;
  std::vector<std::shared_ptr<const raster::Grid>> grids;  // null: none
  std::vector<std::optional<Rect>> overlays;
  float width = 0, height = 0;
  double fps = 60;
  uint64_t frames = 0;
  uint64_t settle = 0;
  std::vector<uint64_t> loads;
  std::optional<uint64_t> ended;
  bool exact_text = false;

  void commits(bool scrolling, uint16_t causes);
  // Counts a frame and samples its elements; `paints` null samples no paint.
  void sample_with(std::span<const element::ElementInfo> records,
                   const paint_probe::Paints* paints);
  void grid(std::shared_ptr<const raster::Grid> grid);
};

}  // namespace quon::motion_gate::check

namespace quon::motion_gate {

using check::Recording;

class Sampler {
 public:
  explicit Sampler(Recording recording) : recording(std::move(recording)) {}

  // Notes an input of `source` ("script" in headless runs) at the frame it lands in.
  void input(std::string_view source);
  // Samples the frame the runtime has just drawn; `awake`: the runtime asked for another frame.
  void frame(runtime::Core& rt, bool awake);

  Recording recording;
  uint64_t last_hash = 0;
  std::shared_ptr<const check::raster::Grid> last_grid;

 private:
  std::string bytes_;  // the paint list being hashed, kept between frames
};

namespace gate {
// Writes the dump and the contact sheet MOTION_GATE_DUMP and MOTION_GATE_SHEET ask for of the
// cell `name`, beside `base` ("{}.dump", "{}.sheet.png").
void evidence(const std::string& name, const Recording& recording,
              const std::optional<std::string>& base);
}  // namespace gate

}  // namespace quon::motion_gate
