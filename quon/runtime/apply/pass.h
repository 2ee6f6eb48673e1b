// One run of the back half of a commit: the commit's inputs, its decisions and the per-commit
// working state that its steps share. Each step lives in the file named after it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "quon/element/virtual_list.h"
#include "quon/motion/scene/scene.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/motion/loop_clock.h"

namespace quon::runtime::apply {

// The transition of an element that sets none: a 0.3 s fade in and a 0.24 s fade out, during
// which it takes no input.
quon::motion::Transition default_transition();
// Whether an enter pose changes nothing of the element's look.
bool is_identity(const quon::motion::TransitionPart& part);
// A spring curve, or the instant curve for (0.000001, 0).
quon::motion::Anim spring_anim(SpringPair spring);
bool is_instant(SpringPair spring);
// Whether an animation jumps to its target (the instant curve).
inline bool has_instant_curve(const quon::motion::Anim& anim) {
  return anim.curve.kind() == quon::motion::Curve::Kind::Instant;
}
// The frame the scene holds for a node: relative to its parent, in points.
quon::motion::Rect scene_frame(std::span<const Node> nodes, uint32_t index);
// `placed` as a rectangle (window points).
quon::motion::Rect placed_rect(const Node& node);

Summary summarize(std::span<const Node> nodes);
// Adds what the node at `index` uses to the summary.
void note(Summary& summary, const Node& node, uint32_t index);

// Brings the runtime's subscriptions in line with the sources that nodes in the scene use: one
// per source, in order of first use; sources no node in the scene uses are released. With the
// installed table's summary, only the records it notes are read.
void sync_live(Core& rt, const Summary* summary = nullptr);

// Whether two nodes look the same: inline visuals exactly, the shared visual part by identity
// or by contents.
bool same_visual(const Node& a, const Node& b);

// How the presence step found a node before it acted.
struct Presence {
  bool contained = false;
  bool leaving = false;
};

class Pass {
 public:
  Pass(Core& rt, commit::CommitRecord& record, const Tx& tx);
  void run();

 private:
  // apply.cpp: set-up.
  void start_timing();
  void take_reported();
  void unmount_rows();
  void inherit_quiet_enter();
  void decide_motion();
  void fit_window();
  void mark_old_unseen();
  void finish();

  // presence.cpp
  void mark_unseen_new();
  Presence presence(uint32_t index);
  // A row of a live virtual list that the last frame did not show plays its enter again.
  void replay_revealed_row(uint32_t index);

  // layout_motion.cpp
  void collect_settled();
  // For a node that the scene held before this commit.
  void layout_motion(uint32_t index, const Presence& at);

  // fast_path.cpp
  // The retained index of an id: one comparison while both lists run in the same order.
  std::optional<uint32_t> find_old(NodeId id);
  bool fast_path_open() const;
  bool unchanged(uint32_t index, std::optional<uint32_t> old_index) const;

  // clean_spans.cpp
  void find_clean_spans();
  // The clean span that starts at this new index, when one does.
  std::optional<CleanSpan> clean_span_at(uint32_t index);
  // Unchanged since the last build and at rest (the test every node of a clean span passes).
  // With `moved`, `now` is the record memo reuse moved out of `before`'s place: its id and rest
  // marks are the ones the placeholder copied, and its cold part the one the last summary saw;
  // with `placed_kept` as well, its place is the one the placeholder copied.
  bool node_unchanged(const Node& now, const Node& before, bool moved = false,
                      bool placed_kept = false) const;
  // For a memo-moved record known from the installed table, whose slot holds it: present and,
  // with `animating` (the store runs), not animating.
  bool rests_unread(NodeId id, uint32_t slot, bool animating) const;
  // With `unread`, the record is one `rests_unread` passed, checked from the installed
  // table: only its parent and place are read.
  bool span_start(uint32_t index, uint32_t old_index, bool unread = false) const;
  bool same_parent(uint32_t index, const Node& before) const;
  // The same from the installed table's parents and ids, for a record of that table.
  bool same_parent_unread(uint32_t index, uint32_t old_index) const;
  bool reveal_settled(const Node& node) const;
  bool image_changed(NodeId id) const;
  const VirtualList* parent_list(const std::vector<Node>& nodes, const Node& node) const;
  // A populated list that was not replaced: its first row may be re-anchored.
  static bool live_rows(const VirtualList* list);
  // A populated list whose latest key update kept none of its rows.
  static bool replaced_rows(const VirtualList& list);

  // props.cpp: the typed property tracks of one node, after its presence and layout.
  void properties(uint32_t index, const Presence& at, std::optional<uint32_t> old_index);
  void sync_scalar(NodeId id, quon::motion::PropId prop, uint8_t motion_class, bool instant,
                   const std::optional<quon::motion::Anim>& curve, float value, float rest,
                   SpringPair spring);
  // From the old colour when one is given and the commit animates; otherwise only an existing
  // track follows.
  void sync_color(NodeId id, quon::motion::PropId prop, const std::optional<Color>& old,
                  const Color& now, bool instant, SpringPair spring);
  // The offset step: jumps, animates, or takes up the frame's shift or a reorder jump.
  void offset(uint32_t index, bool instant, const std::optional<quon::motion::Anim>& curve,
              quon::motion::Pair to, SpringPair spring);
  // How far a reordered row of a growing stack must make up; 0 without a reorder.
  float reorder_jump(uint32_t index) const;
  bool tracked(NodeId id, quon::motion::PropId prop) const;
  void drop_track(NodeId id, quon::motion::PropId prop);

  // stacks.cpp: the growth of each growing stack's rows, before the per-node pass.
  void growing_stacks();
  void growing_stack(uint32_t index);
  // Whether a scroll request of the frame names a node inside the viewport.
  bool scrolled_into(const std::string& viewport_path) const;
  // No scope, or the scope is one of the path's segments.
  static bool in_scope(std::string_view path, std::string_view scope);
  void drop_unused_stacks();
  // A row's kept anchor: the pinned path it shortens under and how much the anchor holds.
  struct KeptRow {
    std::string path;
    float amount = 0;
  };
  std::optional<KeptRow> keep_check(uint32_t row, float target);
  // What a stack's rows did under keeps: rows shortened at once (id, instant drop), the total
  // the container scrolls back by, and growing rows that ride up (index, hold flag).
  struct Folds {
    std::vector<std::pair<NodeId, float>> shrink;
    std::vector<std::pair<uint32_t, bool>> grow;
    float total = 0;
  };
  void fold_hold(uint32_t stack, const Folds& folds);
  bool in_subtree(uint32_t root, uint32_t index) const;
  // The nearest vertical scroll viewport around the node.
  std::optional<uint32_t> scroll_container(uint32_t index) const;

  // reveal.cpp: the last step of a node's pass.
  void reveal(uint32_t index, const Presence& at);

  // tables.cpp
  void scroll_states();
  void after_install();
  void forget_stale_paths();

  // clocks.cpp
  // Whether some node runs on a clock of its own, now or at the last commit.
  bool clocks_in_use() const;
  void node_clocks();
  void leaving_clocks();
  // The loops and text reveals of nodes whose clock jumped shift with it.
  void shift_clocks(std::span<const motion::loop_clock::ClockJump> jumps);
  void loop_tracks();
  // The first `count` nodes of the new table as the loop clock's sync reads them.
  std::vector<motion::loop_clock::SyncElement> sync_elements(size_t count) const;

  // live.cpp
  void carry_bindings();

  // focus.cpp
  // Between the two tables, before any step, when the driver asks: the kept inputs and where
  // focus goes.
  void decide_focus();
  void focus_after_commit();

  // matched.cpp
  void match_elements();

  // arrivals.cpp
  void land_flight_arrivals();
  void trim_arrivals();

  // retire.cpp and leaving.cpp
  void retire_old_nodes();
  void exit_gone(Node& old, uint32_t old_index);
  void keep_leaving(Node& node);
  void install();

  // The records the front half moved over whole from the retained table: their element parts
  // are the ones the last summary described.
  struct MovedSpan {
    uint32_t start = 0, old_start = 0, len = 0;
    bool subtree = false;  // one memoised subtree: only its first record's parent lies outside
  };
  void find_moved_spans();
  // Whether a walk whose records count only where `used_before` may step over the moved spans:
  // the table before this commit had no record that counted.
  bool skips(bool used_before) const { return moved_valid_ && !used_before; }
  // Calls `f` with each index below `end` outside the moved spans, ascending; with `noted`
  // also with the moved records the last summary noted.
  template <class F>
  void each_changed(uint32_t end, F&& f, bool noted = false) const {
    uint32_t i = 0;
    size_t k = 0;
    for (const MovedSpan& s : moved_) {
      if (s.start >= end) break;
      for (; i < s.start; ++i)
        f(i);
      for (; noted && k < moved_noted_.size() && moved_noted_[k] < s.start + s.len; ++k)
        f(moved_noted_[k]);
      i = std::max(i, s.start + s.len);
    }
    for (; i < end; ++i)
      f(i);
  }
  // Calls `f` with each index below `end` whose record may count for a walk of the flag that
  // was `used_before`: every index unless the moved records are known.
  template <class F>
  void each_counted(bool used_before, uint32_t end, F&& f) const {
    if (moved_valid_ && (!used_before || !old_summary_.many_noted)) {
      each_changed(end, f, used_before);
      return;
    }
    for (uint32_t i = 0; i < end; ++i)
      f(i);
  }

  // Shared helpers.
  const commit::NodeCold& cold(uint32_t index) const {
    return commit::NodeCold::of(fresh_[index].cold);
  }
  bool parent_is_stack(uint32_t index) const;
  bool on_arrivals(NodeId id) const;
  bool has_binding(uint32_t index, uint8_t kind) const;
  SpringPair node_spring(uint32_t index) const;  // the frame's spring, else the node's
  std::optional<uint32_t> old_index_of(NodeId id);
  uint8_t& mark(std::vector<uint8_t>& marks, uint32_t index);

  Core& rt_;
  commit::CommitRecord& record_;
  const Tx& tx_;
  std::vector<Node>& fresh_;
  ApplyScratch scratch_;
  size_t live_ = 0;  // nodes of the new list proper
  std::optional<std::chrono::steady_clock::time_point> started_;

  bool first_ = false;
  bool no_motion_ = false;
  bool path_landed_ = false;
  bool all_stay_ = true;  // every retained node's id is in the new list
  bool reduced_changed_ = false;
  bool concealed_ = false;       // a secure text was just concealed
  bool fast_ok_ = false;         // unchanged nodes may skip their per-node step
  bool clocks_ = false;          // node clocks are in use in this commit
  uint32_t cursor_ = 0;          // just after the last retained node found in order
  size_t span_cursor_ = 0;       // the next clean span the per-node pass may reach
  uint64_t held_at_ = 0;         // the scene's removals when the held slots were checked
  bool plain_cold_ = false;      // no retained record loops or carries a match id
  bool group_rest_set_ = false;  // the property step gave a record the group-rest mark

  // Ascending and apart; valid only with `moved_valid_`.
  std::vector<MovedSpan> moved_;
  std::vector<uint32_t> moved_noted_;  // new indices of moved records the last summary noted
  bool moved_valid_ = false;
  bool quiet_marked_ = false;  // a record took the quiet-enter mark from its parent
  Summary old_summary_;        // of the retained table

  // Where focus goes, decided between the two tables when the driver asks.
  std::optional<std::string> decided_focus_;

  // Built on first need: retained index by id.
  std::optional<NodeMap<uint32_t>> old_by_id_;
  // Retained ids the last frame did not show, when the runtime has virtual lists.
  NodeSet unseen_last_;
};

}  // namespace quon::runtime::apply
