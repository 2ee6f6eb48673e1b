// The playground as the runtime holds it: what the runtime's hooks read and write of it, and the
// state-typed operations the commit, the turn and the handlers call. The playground itself
// implements it; the runtime knows nothing more of it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/key_event.h"
#include "quon/element/states.h"
#include "quon/element/tx.h"
#include "quon/runtime/playground/keys.h"

namespace quon::runtime {
struct Cx;
}  // namespace quon::runtime

namespace quon::runtime::playground {

using Request = element::el::tx::PlaygroundRequest;

class Slot {
 public:
  virtual ~Slot() = default;

  // What key routing reads: open, the toggle chord (only outside the application's window),
  // the keyboard zone and the hooks it offers keys to.
  KeyRecord keys;
  bool windowed = false;
  // A key press queued by a stage script is being routed.
  bool routing_key = false;
  // The focus is on a controls slot, an element keyed "playground-slot-..." (kept by the
  // runtime's focus changes; the side column's builders are told).
  bool slot_focused = false;
  // Requests waiting for the next commit, in the order queued.
  std::vector<Request> requests;
  // Key presses queued by stage steps, taken every turn, and how many were queued so far.
  std::vector<element::KeyEvent> presses;
  uint64_t press_count = 0;

  // Whether the next frame must run at once: the scene stage has steps or ticks, or the
  // mounted story ticks.
  virtual bool wants_frames() const = 0;
  // Whether a step of the open playground's scene stage is due at `now`.
  virtual bool steps_due(double now) const = 0;

  // What the key means in the focus zone; a playground without key handling passes it on.
  virtual KeyOutcome on_key(const element::KeyEvent&, uint8_t /*zone*/) const { return {}; }
  // The targets of Down and Enter in the filter field: the entry of the first entry row, and
  // the first matching entry unless the current one matches with no group under the cursor.
  virtual std::optional<uint32_t> first_story_row() const { return std::nullopt; }
  virtual std::optional<uint32_t> filter_enter_target() const { return std::nullopt; }
  // The story list's and the side column's widths while open in a window `width` points wide,
  // as its view lays them out; none without columns.
  virtual std::pair<float, float> column_widths(float width) const {
    (void)width;
    return {0, 0};
  }
};

template <class S>
class TypedSlot : public Slot {
 public:
  using View = std::function<El(const S&, Cx&)>;

  // Applies the queued requests; true when there was at least one.
  virtual bool apply_requests(S& app, double now) = 0;
  // The state handlers see: the stage's while open, else the application's.
  virtual States states(S& app) = 0;
  // The window's view: the application's while closed, the playground's while open.
  virtual El window_view(const S& app, const View& view, Cx& cx, float width, float height) = 0;
  // The turn's stage work while open: due steps and ticks; none when there is nothing to run,
  // else whether the state changed.
  virtual std::optional<bool> turn(S& app, element::el::tx::Tx& fx, double now) = 0;
};

}  // namespace quon::runtime::playground
