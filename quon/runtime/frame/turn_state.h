// The frame turn's own record: wakes, the effects still to serve, pointer and key tracking
// between turns, layout reads, live-value reads and the turn's switches.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/element/live.h"
#include "quon/element/rc.h"
#include "quon/element/tx.h"
#include "quon/runtime/cx.h"
#include "quon/runtime/frame/flags.h"
#include "quon/runtime/frame/layout_read.h"
#include "quon/runtime/frame/turn_fx.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/menus/popup_menu.h"
#include "quon/runtime/types.h"

namespace quon::instrument {
class Tracker;
}  // namespace quon::instrument

namespace quon::runtime::frame {

// The deferred wake of the runtime, and what the frame turn saw when it last polled it.
struct TimerWake {
  bool pending = false;
  double time = 0;
  bool polled_pending = false;
  double polled_time = 0;
};

struct TurnState {
  std::vector<double> wake_times;
  TimerWake timer_wake;
  Tx effects;
  TrackedCaret tracked_caret;
  // The nodes holding a text input, those with a key-up handler and those with a
  // selection-change handler: looked for once per table, and after a commit outside its clean
  // spans only.
  KeptNodes input_nodes, key_up_nodes, selection_listeners;
  SeenRects seen_rects;
  SelectionBoxes selection_boxes;
  bool dirty = true;
  bool relayout = false;
  bool force_commit = false;
  bool frame_wanted = false;
  frame::Reason frame_reasons = frame::Reason::None;
  frame::TurnFx turn_effects;                         // pending beside `effects`
  std::optional<std::pair<double, double>> catch_up;  // (until, motion target)
  double motion_dt = 0;
  input::HoverDecision hover_answer = input::HoverDecision::Free;
  std::vector<input::Queued> deferred_actions;
  bool deferred_once = false;
  uint64_t drags_in_progress = 0;
  std::vector<Rc<menus::Request>> popup_queue;
  uint32_t frame_mark = 0;
  bool snap = false;
  bool relayout_variant = false;
  bool follow_caret = false;
  bool check_media_aspect = false;
  std::vector<NodeId> aspect_changed;
  std::vector<ReadRecord> layout_reads;
  // The rectangles last reported to each element's layout-read handlers.
  NodeMap<ReadBox> layout_reported, drawn_reported;
  // The commit count and generation of a table found to hold no layout-read handler.
  std::optional<std::pair<uint64_t, uint64_t>> no_layout_handlers;
  // The nodes with a layout-read handler, kept as the anchoring viewports are.
  KeptNodes layout_handlers;
  bool reads_stale = false;
  uint32_t read_idle = 0;
  bool layout_only = false;
  bool hold_motion = false;
  bool motion_held = false;
  uint32_t window_retries = 0;
  bool resettle_hover = false;
  bool live_pending = false;
  bool reveal_caret = false;
  bool content_moving = false;
  bool interaction_log = false;
  std::optional<bool> window_active;  // unset until the host first tells
  bool deactivation_noted = false;
  uint32_t extra_modifiers = 0;
  std::unordered_map<std::string, std::string> row_reveals;  // virtual list path -> row key
  // Per node and binding, what the live refresh last read; per node, its live text's stamp.
  live::Window live_window = std::make_shared<live::WindowToken>();
  NodeMap<std::vector<live::Bound>> live_reads;
  NodeMap<live::LiveText::Cache> live_texts;
  uint64_t turn_count = 0;  // turns run so far
  // The window's interaction tracker, made by the first turn that runs with tracing on.
  std::shared_ptr<instrument::Tracker> tracker;
  // Set by a turn that ran no action, timer, wake, live change, commit or request, for the
  // settle step it ends with.
  bool quiet = false;
  // The fold of the hover settle's inputs after a settle that changed nothing; a quiet turn
  // with the same inputs skips the settle.
  std::optional<uint64_t> hover_rest;
};

}  // namespace quon::runtime::frame
