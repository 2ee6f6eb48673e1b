// The scrolling stage's records: the per-viewport scroll state with its slack, the growth
// stacks with their rows' growth tracks and content slides, and the stage's clocks.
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
#include "quon/motion/growth.h"
#include "quon/motion/ids.h"
#include "quon/runtime/apply/row_reorder.h"
#include "quon/runtime/types.h"

namespace quon::runtime::scroll {

namespace scroll_bottom {

// The stick-to-bottom slack of a viewport: an amount of points (the growth track's current
// value, never negative) added to the painted offset and eased back to 0 on the tail row's
// growth spring.
struct Slack {
  quon::motion::GrowTrack track{};
  double last_growth = 0;         // runtime clock of the tail row's last growth
  std::array<float, 2> window{};  // the window's width and height when the slack landed
  bool seen = false;              // the presented edges of the previous slack step are known
  float seen_top = 0, seen_bottom = 0;
  float carry = 0;  // seconds not yet spent in whole substeps
  bool easing = false;
  bool changed = false;    // the amount moved by more than 1e-5 pt in the latest step
  bool unsettled = false;  // the viewport is not yet presented at its layout edges

  static Slack landed(std::array<float, 2> window) {
    Slack s;
    s.window = window;
    return s;
  }
  float amount() const { return track.current; }
  // As landed, keeping the window size and the last presented edges.
  void clear() {
    Slack s = landed(window);
    s.seen_top = seen_top;
    s.seen_bottom = seen_bottom;
    *this = s;
  }
};

}  // namespace scroll_bottom

// A glide's spring; a state without one glides on the default 0.32 s, bounce 0.
struct GlideSpring {
  float duration = 0.32f;
  float bounce = 0;
  friend bool operator==(const GlideSpring&, const GlideSpring&) = default;
};

struct ScrollState {
  double offset_y = 0, max_y = 0;
  float velocity_y = 0;
  std::optional<float> glide_y{};    // a vertical glide runs, with its spring velocity
  std::optional<double> target_y{};  // none: the bottom
  std::optional<double> tail_y{};    // puts the settled content bottom at the viewport bottom
  double offset_x = 0, max_x = 0;
  double target_x = 0;
  float velocity_x = 0;
  std::optional<float> glide_x{};
  std::optional<GlideSpring> spring{};
  bool pinned = false;       // the stick-to-bottom latch
  bool input_moved = false;  // moved from outside the physics since the last step
  bool moving = false;
  bool moved = false;  // accumulates `moving` until the settle step's report
  bool following = false;
  bool interrupted = false;
  bool tail_aligned = false;
  float painted_y = 0, painted_x = 0;
  std::optional<ScrollPos> report{};
  uint8_t active_frames = 0;
  scroll_bottom::Slack slack{};
  // The at-bottom state and the second edge state last reported to the scroll handlers; none
  // until the first report.
  std::optional<bool> end_reached{}, near_end_far{};

  // Kept for the Parts that read them: the caret reveal's margin, a keep holding the viewport,
  // the pending overscroll stretch, an earlier end for the near-end notice and the watcher
  // last told.
  float reveal_margin = 0;
  bool hold = false;
  float stretch = 0;
  std::optional<double> alt_end{};
  el::handler_set::ScrollWatch told_to{};

  // The turn's count of frames in which no viewport scrolls restarts while this holds.
  bool in_motion() const { return input_moved || moving || glide_x || glide_y; }
  // Scroll work the runtime's pending-motion test counts.
  bool fully_moving() const {
    return glide_x || glide_y || active_frames != 0 || slack.amount() > 0 || slack.changed ||
           stretch > 0 || hold;
  }
  // Motion a viewer can see.
  bool visibly_moving() const { return stretch > 0 || hold; }
};

// Per-row values of a growing stack, by row id.
struct RowHash {
  size_t operator()(quon::motion::NodeId id) const { return size_t(base::fx_hash(id)); }
};
template <class V>
using RowMap = std::unordered_map<quon::motion::NodeId, V, RowHash>;

// A layout move of a node held back while a growing row opposes it: the offset shrinks with the
// row's remaining growth while `tracking`, then springs to zero.
struct Slide {
  bool tracking = false;
  float base = 0;  // the row's height when the slide was recorded or last rescaled
  quon::motion::NodeId node = 0;
  quon::motion::NodeId row = 0;  // the growing row it depends on
  float offset = 0;              // the held part of the move, points
  float velocity = 0;            // points per second
};

// A stack's pending content slides, in the order they were recorded.
struct ContentSlides {
  std::vector<Slide> list;

  // The part of a layout move of `node` to show now; the rest is held while it opposes the
  // row's growth.
  float follow(quon::motion::NodeId node, quon::motion::NodeId row,
               const quon::motion::GrowTrack& track, float moved);
  void land(quon::motion::NodeId row);
  // Rescales the row's tracking slides and springs the others `steps` times 1/240 s toward 0;
  // true while the row still has slides.
  bool step(quon::motion::NodeId row, const quon::motion::GrowTrack& track, uint64_t steps,
            float duration, float bounce);
  void keep(const std::vector<quon::motion::NodeId>& rows);
  bool empty() const { return list.empty(); }
};

// A growth stack's state.
struct Stack {
  std::vector<quon::motion::NodeId> rows;  // in display order, leaving rows included
  ContentSlides slides;
  RowMap<double> leaving;  // rows collapsing from the motion time given
  RowMap<float> deferred;  // targets waiting until `deferred_from`
  double deferred_from = 0;
  float lead_inset = 0, trail_inset = 0, row_gap = 0;
  float grown = 0;  // height increases since the slack or the settle step last took them
  bool grew = false;
  bool running = false;
  // The commit's own bookkeeping.
  apply::Reorder reorder;   // the jumps of rows that changed places in the last commit
  RowMap<float> offsets;    // each row's top below the stack's top, points
  double settle_until = 0;  // grow-only rows may still shrink until then
  std::array<float, 2> viewport{};
  float width = 0;
};

// The words of revealing text scheduled to fade in: (byte offset, start time on the node's
// clock), ascending by offset.
struct RevealState {
  std::vector<std::pair<uint32_t, double>> words;
  size_t revealed = 0;  // bytes of the text already scheduled
  float duration = 0;   // fade-in time of one word, seconds
};

// Wheel events grouped into gestures, each locked to one axis and, when horizontal, to one
// viewport. Times are seconds on the wheel clock.
struct WheelLock {
  static constexpr uint8_t kVertical = 0, kHorizontal = 1, kUndecided = 2;
  std::optional<NodeId> target;            // the horizontal viewport of the locked gesture
  std::optional<double> last_event_at;     // the gesture's latest event
  std::optional<double> ended_at;          // the latest phased gesture's end
  std::optional<std::string> handler_key;  // whose wheel handler took the gesture
  uint64_t gesture = 0;                    // only ever incremented
  uint64_t locked_gesture = 0;             // the gesture target, axis and handler belong to
  bool phased = false;                     // began with a start phase (a trackpad)
  bool momentum = false;                   // in its momentum part
  uint8_t axis = kUndecided;

  // Binds the lock to `number`: another gesture's lock starts over.
  void sync_gesture(uint64_t number) {
    if (number == locked_gesture) return;
    rearm(number);
  }
  void rearm(uint64_t number) {
    locked_gesture = number;
    axis = kUndecided;
    target.reset();
    handler_key.reset();
  }
};

struct ScrollStage {
  scroll::WheelLock wheel;
  float scroll_time = 0;   // scaled seconds the turn stepped, handed to the slack by settle
  float slack_time = 0;    // scaled seconds the slack has not yet spent
  double slide_carry = 0;  // the slide clock's remainder, seconds
  // Riding rows with the key path their keeps' sticky ancestor has; filled by the commit.
  RowMap<std::string> riding;
  // The content-slide step's per-call lists (lifts by stack and row, riding rows' changes),
  // kept so that a call allocates nothing once they have grown.
  struct Lift {
    quon::motion::NodeId stack = 0, row = 0;
    float amount = 0;
  };
  std::vector<Lift> lifts;
  std::vector<std::pair<quon::motion::NodeId, float>> rides;
  NodeMap<scroll::ScrollState> scrolls;
  // A wheel or touch pan moved an offset since the last settle: the content is neither drawn
  // nor hit tested where it now is until a frame paints it.
  bool moved_by_input = false;
  NodeMap<scroll::Stack> stacks;
  // Each growing stack row's growth track: the commit starts and drops it, the content-slide
  // step steps it.
  NodeMap<quon::motion::GrowTrack> growth;
  NodeMap<scroll::RevealState> reveals;
  // Pinned sticky elements by element path with their inset (points), from the kept entries;
  // painting sticks a pinned element to the top with that inset.
  std::vector<std::pair<std::string, float>> sticky_headers;
};

}  // namespace quon::runtime::scroll
