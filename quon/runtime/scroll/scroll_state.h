// The per-viewport scroll records the runtime keeps. Only the fields other parts of the runtime
// read so far; the scrolling code adds its momentum and glide state.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/fx_hash.h"
#include "quon/element/handlers.h"
#include "quon/element/scroll_pos.h"
#include "quon/motion/ids.h"
#include "quon/runtime/types.h"

namespace quon::runtime::scroll {

namespace scroll_bottom {

// The stick-to-bottom slack of a viewport; only the size it last landed at so far.
struct Slack {
  std::array<float, 2> viewport{};  // width, height in points
  bool settling = false;            // an animation of the slack still runs
  // The slack of a viewport that has landed, every animation of it finished.
  static Slack landed(std::array<float, 2> size) { return Slack{size}; }
  friend bool operator==(const Slack&, const Slack&) = default;
};

}  // namespace scroll_bottom

struct ScrollState {
  double x = 0, y = 0;          // offsets, points
  double max_x = 0, max_y = 0;  // largest offsets
  bool stuck_to_bottom = false;
  bool hold = false;
  uint8_t pinned = 0;                 // the viewport follows its end
  bool pin_request = false;           // the frame asked a pinned viewport to follow
  std::optional<double> pin_value{};  // read by the scrolling code
  scroll_bottom::Slack slack{};
  // The content shift that is not scrolling proper (points, added to the vertical offset), and
  // the offsets as the last paint drew them, on whole device pixels (base included).
  float base = 0;
  float painted_x = 0, painted_y = 0;

  // Per axis, horizontal then vertical: momentum and a running glide with its velocity.
  std::array<float, 2> velocity{};
  std::array<bool, 2> glide{};
  std::array<float, 2> glide_velocity{};
  std::array<std::optional<double>, 2> glide_target{};
  std::optional<float> glide_duration{};  // none: the default 0.32 s
  float reveal_margin = 0;                // points kept around a revealed caret
  bool changed = false;
  bool watcher_mark = false;

  bool in_motion() const { return changed || watcher_mark || glide[0] || glide[1]; }
  std::array<uint32_t, 2> motion_slots{};  // momentum and glide animation tags; 0 = free
  uint8_t settle_countdown = 0;            // frames still to settle, counted down per settle step
  float stretch = 0;                       // pending vertical overscroll stretch
  std::optional<double> alt_end{};         // an earlier end for the near-end notice
  // The last position told to a watcher, and that watcher.
  std::optional<ScrollPos> told{};
  el::handler_set::ScrollWatch told_to{};
  // The last answers of the edge notices; unset until the first notice.
  std::optional<bool> end_reached{}, near_end_far{};

  // Any scroll work still running.
  bool fully_moving() const {
    return motion_slots[0] != 0 || motion_slots[1] != 0 || settle_countdown != 0 || stretch > 0 ||
           hold;
  }
  // Motion a viewer can see.
  bool visibly_moving() const { return stretch > 0 || hold; }
};

// Per-row values of a growing stack, by row id.
struct RowHash {
  size_t operator()(motion::NodeId id) const { return size_t(base::fx_hash(id)); }
};
template <class V>
using RowMap = std::unordered_map<motion::NodeId, V, RowHash>;

// A layout move of a node held back while a growing row opposes it: the offset shrinks with the
// row's remaining growth while `tracking`, then springs to zero (the scrolling stage moves it).
struct Slide {
  bool tracking = false;
  float base = 0;  // the row's height when the slide was recorded or last rescaled
  motion::NodeId node = 0;
  motion::NodeId row = 0;  // the growing row it depends on
  float offset = 0;        // the held part of the move, points
  float velocity = 0;      // points per second
};

// A growing stack's memory between commits.
struct Stack {
  uint32_t frame_count = 0;          // reset by every settle step
  bool moving = false;               // some row's growth has not settled
  bool growing = false;              // some row is below its target or has a held-back target
  std::vector<motion::NodeId> rows;  // in display order, folding rows included
  float leading = 0, trailing = 0, gap = 0;  // first row's top inset, last row's bottom inset
  RowMap<double> departing;  // rows folding away: motion time 0.15 s after they first left
  RowMap<float> offsets;     // each row's top below the stack's top, points
  RowMap<float> pending;     // targets held back while the stack's width settles
  double hold_until = 0;     // targets wait in `pending` until then
  double settle_until = 0;   // grow-only rows may still shrink until then
  std::array<float, 2> viewport{};
  float width = 0;
  std::vector<Slide> slides;  // the rows' pending content slides
};

// The words of revealing text scheduled to fade in: (byte offset, start time on the node's
// clock), ascending by offset.
struct RevealState {
  std::vector<std::pair<uint32_t, double>> words;
  size_t revealed = 0;  // bytes of the text already scheduled
  float duration = 0;   // fade-in time of one word, seconds
};

// The per-gesture axis lock of wheel scrolling.
struct WheelLock {
  uint64_t gesture = 0;
  std::optional<std::string> key;
  std::optional<uint8_t> axis;  // the locked Axis; none: not locked
};

struct ScrollStage {
  scroll::WheelLock wheel;
  NodeMap<scroll::ScrollState> scrolls;
  NodeMap<scroll::Stack> stacks;
  NodeMap<scroll::RevealState> reveals;
};

}  // namespace quon::runtime::scroll
