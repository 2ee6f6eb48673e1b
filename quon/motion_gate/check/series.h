// Series events: in one value sampled per frame, the steps that should have glided ("snap"),
// the steps out and back ("flash") and the changes that landed in two instalments
// ("changes-twice").
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "quon/motion_gate/check/paint.h"

namespace quon::motion_gate::check::series {

using paint::PaintVec;

struct Settings {
  uint64_t min_rest = 2;      // fewest still frames between the halves of a changes-twice
  uint64_t twice_window = 0;  // most still frames between them
  uint64_t flash_window = 0;  // frames a step may take to come back; how far back a drift starts
  float snap = 0;             // least weighted step of a snap
  float flash = 0;            // least weighted excursion of a flash and half of a changes-twice
  float rest = 0;             // a frame-to-frame distance below it holds still
};

struct Event {
  std::string_view rule;  // "snap", "flash" or "changes-twice"
  uint64_t frame = 0;     // the step (changes-twice: where the second change begins)
  uint64_t from = 0;      // the last frame before the change
  uint64_t to = 0;        // where it ends
  float size = 0;
  friend bool operator==(const Event&, const Event&) = default;
};

// Scales every distance compared with `snap` or `flash`, by frame.
using Weight = std::function<float(uint64_t)>;

// The events of the series, an optional value per frame (absent: a gap), ordered by frame,
// stably.
std::vector<Event> events(std::span<const std::optional<PaintVec>> series, const Settings& s,
                          const Weight& weight);

// c − a, lane by lane.
PaintVec difference(const PaintVec& c, const PaintVec& a);

// The distance of p from the segment a → c.
float distance_to_segment(const PaintVec& p, const PaintVec& a, const PaintVec& c);

}  // namespace quon::motion_gate::check::series
