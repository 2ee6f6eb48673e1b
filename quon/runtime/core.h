// The runtime record: everything one window's runtime owns except the application state and
// the view, which the Runtime template adds. Every stage works on this record, and each adds
// its own operations from its own folder.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quon/element/live.h"
#include "quon/element/memo.h"
#include "quon/motion/scene/scene.h"
#include "quon/runtime/commit/key_index.h"
#include "quon/runtime/commit/key_path.h"
#include "quon/runtime/commit/layout_store.h"
#include "quon/runtime/playground/focus.h"
#include "quon/runtime/types.h"
#include "quon/text/text_system.h"

// Parts that later stages make and attach; the record only keeps their handles.
namespace quon::media {
class ImagePages;
}  // namespace quon::media
namespace quon::runtime::a11y {
struct A11yRecord;
}  // namespace quon::runtime::a11y
namespace quon::motion {
class Rewind;
}  // namespace quon::motion

namespace quon::runtime {

class Core;

// Each stage's record, and the one way to write it: `<stage>::own(rt)`, called from the stage's
// own folder only (scripts/check-records checks it).
namespace commit {
struct CommitState;
CommitState& own(Core& rt);
}  // namespace commit
namespace apply {
struct ApplyState;
ApplyState& own(Core& rt);
}  // namespace apply
namespace paint {
struct PaintState;
PaintState& own(Core& rt);
}  // namespace paint
namespace frame {
struct TurnState;
TurnState& own(Core& rt);
}  // namespace frame
namespace settle {
struct SettleState;
SettleState& own(Core& rt);
}  // namespace settle
namespace input {
struct InputState;
InputState& own(Core& rt);
struct DragEndEntry;
}  // namespace input
namespace scroll {
struct ScrollStage;
ScrollStage& own(Core& rt);
}  // namespace scroll
namespace host {
struct HostState;
HostState& own(Core& rt);
}  // namespace host
namespace playground {
class Slot;
}  // namespace playground
namespace selection {
struct SelectionStage;
SelectionStage& own(Core& rt);
}  // namespace selection
struct Stages;
struct Cx;

// The leaving-subtree bits of the node table, usable only for the generation and node count
// they were computed for.
struct ExitCache {
  bool valid = false;
  uint64_t generation = 0;
  std::vector<bool> bits;
};

// The finished drag-outs code outside the frame turn leaves for it.
using Inbox = std::shared_ptr<std::vector<input::DragEndEntry>>;

class Core {
 public:
  // Builds a runtime's record with its own text system (Inter for text and code).
  Core(bool dark, float width, float height, float scale);
  // The window variant: the caller built the window's text system.
  Core(std::unique_ptr<text::TextSystem> text, bool dark, float width, float height, float scale);
  Core(const Core&) = delete;
  Core& operator=(const Core&) = delete;
  virtual ~Core();

  // Replaces the live wake handle: earlier subscriptions are deactivated and released, the
  // new handle learns whether the window is visible, and mounted nodes subscribe again; with
  // any subscription the new handle starts marked, so no change is lost on the way.
  void subscribe_live(std::function<void()> callback);

  // Whether the node or an ancestor is leaving: one read while the exit mask is usable, a walk
  // of the parents otherwise.
  bool in_exiting_subtree(uint32_t index) const;
  bool exit_mask_usable() const;
  // Recomputes the exit mask for the present table and generation.
  void rebuild_exit_mask();

  // What the window host set last.
  bool dark = true;
  float scale = 1;
  std::array<float, 2> viewport{};

  // Owned stores.
  std::unique_ptr<text::TextSystem> text;
  quon::motion::Scene scene;
  commit::LayoutStore layout;
  quon::memo::MemoCache memo;
  uint64_t memo_generation = 0;
  std::shared_ptr<quon::media::ImagePages> images;

  // Node table.
  std::vector<Node> nodes;
  std::vector<Node> spare_nodes;
  commit::PathIds path_ids;
  uint64_t generation = 0;
  ExitCache exit_cache;
  commit::KeyIndex key_index;
  std::vector<uint32_t> child_order;

  // Clocks.
  std::optional<std::chrono::steady_clock::time_point> clock_start;
  double now = 0;
  double motion_time = 0;
  float time_scale = 1;

  // Live values.
  std::shared_ptr<live::Wake> wake;
  std::vector<std::shared_ptr<live::Subscription>> subscriptions;
  std::shared_ptr<const int> alive;
  Inbox inbox;

  // Tooling attached to the window.
  std::shared_ptr<a11y::A11yRecord> a11y;
  std::vector<std::string> log;
  std::shared_ptr<quon::motion::Rewind> tape;
  // The window's playground, absent when the application has none in this run.
  std::unique_ptr<playground::Slot> playground;
  playground::FocusRecord playground_focus;

 private:
  std::unique_ptr<Stages> stages_;
  friend commit::CommitState& commit::own(Core& rt);
  friend apply::ApplyState& apply::own(Core& rt);
  friend paint::PaintState& paint::own(Core& rt);
  friend frame::TurnState& frame::own(Core& rt);
  friend settle::SettleState& settle::own(Core& rt);
  friend input::InputState& input::own(Core& rt);
  friend scroll::ScrollStage& scroll::own(Core& rt);
  friend host::HostState& host::own(Core& rt);
  friend selection::SelectionStage& selection::own(Core& rt);

 public:
  // Each stage's own record, declared in the stage's folder: read-only here, written through
  // the stage's `own`.
  const commit::CommitState& commit_state;
  const apply::ApplyState& apply_state;
  const paint::PaintState& paint_state;
  const frame::TurnState& turn_state;
  const settle::SettleState& settle_state;
  const input::InputState& input_state;
  const scroll::ScrollStage& scroll_stage;
  const host::HostState& host_state;
  const selection::SelectionStage& selection_stage;

  // The state-typed parts of the turn, given by the Runtime template: the commit of the
  // present state's view, the poll hook (none without one), the handlers' view of the state
  // and the activation hook (none without one).
  virtual void run_commit(const Tx& tx);
  virtual std::optional<bool> run_poll(Tx& tx, double at);
  virtual States handler_states();
  virtual std::optional<bool> run_activation_hook(bool active, Tx& tx);
  // The playground stage's turn: none without stage work, else whether the state changed.
  virtual std::optional<bool> run_playground(Tx& tx, double at);
  // Runs `call`, which may change the state, and answers whether it did: false only when the
  // state type has `==` and the state equals a copy taken before the call, with no playground.
  virtual bool changes_state(const std::function<void()>& call);
  // Drops the element tree a commit's view built, once flatten has walked it: the teardown
  // belongs to the view's cost, and a runtime that times the view times it here.
  virtual void drop_view(El&& spent);

  // The live bindings of mounted nodes subscribe to the present wake handle.
  void sync_live_bindings();
  // The view context of one build, from the record.
  Cx make_cx() const;
  // Takes back what the view left in its context.
  void take_cx(Cx& cx);

 private:
  bool walk_exiting(uint32_t index) const;
  bool leaving(const Node& node) const;
};

}  // namespace quon::runtime
