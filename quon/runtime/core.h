// The runtime record: everything one window's runtime owns except the application state and
// the view, which the Runtime template adds. Every stage works on this record, and each adds
// its own operations from its own folder.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/element/color.h"
#include "quon/element/live.h"
#include "quon/element/memo.h"
#include "quon/element/rc.h"
#include "quon/motion/growth.h"
#include "quon/motion/looping.h"
#include "quon/motion/scene/scene.h"
#include "quon/motion/tape.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/commit/key_index.h"
#include "quon/runtime/commit/key_path.h"
#include "quon/runtime/commit/layout_store.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/cx.h"
#include "quon/runtime/editing/clipboard_client.h"
#include "quon/runtime/editing/clipboard_memory.h"
#include "quon/runtime/editing/file_dialog.h"
#include "quon/runtime/elements.h"
#include "quon/runtime/frame/flags.h"
#include "quon/runtime/frame/turn_fx.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/layout_read.h"
#include "quon/runtime/media/video.h"
#include "quon/runtime/menus/popup_menu.h"
#include "quon/runtime/motion/loop_clock.h"
#include "quon/runtime/motion/text_flight.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/cache_layers.h"
#include "quon/runtime/paint/help.h"
#include "quon/runtime/paint/instance.h"
#include "quon/runtime/paint/place.h"
#include "quon/runtime/paint/placement.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/sticky.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/turn.h"
#include "quon/runtime/types.h"
#include "quon/text/text_system.h"

// Parts that later stages make and attach; the record only keeps their handles.
namespace quon::render {
struct SurfaceStats;
}  // namespace quon::render
namespace quon::media {
class ImageAtlas;
}  // namespace quon::media
namespace quon::runtime::media {
class ImageAtlas;
}  // namespace quon::runtime::media
namespace quon::tooling {
class Tracker;
}  // namespace quon::tooling
namespace quon::playground::stage {
class Play;
}  // namespace quon::playground::stage
namespace quon::a11y {
struct Record;
}  // namespace quon::a11y

namespace quon::runtime {

namespace commit {
struct CommitState;
}  // namespace commit
namespace apply {
struct ApplyState;
}  // namespace apply
namespace paint {
struct PaintState;
}  // namespace paint
namespace frame {
struct TurnState;
}  // namespace frame
namespace settle {
struct SettleState;
}  // namespace settle
namespace input {
struct InputState;
}  // namespace input
namespace scroll {
struct ScrollStage;
}  // namespace scroll
namespace host {
struct HostState;
}  // namespace host
struct Stages;

// The leaving-subtree bits of the node table, usable only for the generation and node count
// they were computed for.
struct ExitCache {
  bool valid = false;
  uint64_t generation = 0;
  std::vector<bool> bits;
};

// The drag-end records code outside the frame turn leaves for it.
struct DragEnd {
  std::array<uint8_t, 32> bytes{};
};
using Inbox = std::shared_ptr<std::vector<DragEnd>>;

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
  // new handle learns whether the window is visible, and mounted nodes subscribe again.
  void subscribe_live(std::function<void()> callback);

  // Whether the node or an ancestor is leaving: one read while the exit mask is usable, a walk
  // of the parents otherwise.
  bool in_exiting_subtree(uint32_t index) const;
  bool exit_mask_usable() const;
  // Recomputes the exit mask for the present table and generation.
  void rebuild_exit_mask();

  // Recomputes the paint order of the node table into child_order (empty for table order).
  void build_child_order();

  // Answers every element query of the frame's effect record from the last paint.
  void pick_elements(Tx& frame_fx, States states);
  // The keys of the childless nodes that draw nothing and have no handlers.
  std::unordered_set<std::string_view> element_snapshot() const;
  // Whether the point lies in the node's paint-time clip region (points).
  bool inside_clip(uint32_t index, float x, float y) const;

  // The hit test of a node that may be turned (points).
  bool hit_contains_turned(NodeId id, const Box& rect, float x, float y) const;

  // What the window host set last.
  bool dark = true;
  float scale = 1;
  std::array<float, 2> viewport{};

  // Owned stores.
  std::unique_ptr<text::TextSystem> text;
  motion::Scene scene;
  commit::LayoutStore layout;
  quon::memo::MemoCache memo;
  uint64_t memo_generation = 0;
  std::shared_ptr<quon::media::ImageAtlas> images;
  std::shared_ptr<quon::tooling::Tracker> tracker;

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
  std::shared_ptr<a11y::Record> a11y;
  std::vector<std::string> log;
  std::shared_ptr<motion::Rewind> tape;
  std::shared_ptr<playground::stage::Play> stage;

 private:
  std::unique_ptr<Stages> stages_;

 public:
  // Each stage's own record, declared in the stage's folder.
  commit::CommitState& commit_state;
  apply::ApplyState& apply_state;
  paint::PaintState& paint_state;
  frame::TurnState& turn_state;
  settle::SettleState& settle_state;
  input::InputState& input_state;
  scroll::ScrollStage& scroll_stage;
  host::HostState& host_state;

  // Back half of a commit: relates the new table to the retained one by id, brings every
  // per-element store up to date and installs the new table (apply/).
  void apply(commit::CommitRecord record, const Tx& tx);

  // Commit driver state (commit/).
  // The view of the runtime's state, called once per pass of a front half.
  using ViewFn = std::function<El(Cx&)>;
  // One commit: the front half's path, then apply with its record, exactly once.
  void commit(const Tx& tx, const ViewFn& view);
  // The working record of one attempt, from the runtime's present state.
  commit::Measurement measurement();
  // The full path: view build, measure pass, flatten and layout, repeated until the mounted
  // virtual rows cover their viewports. `passes_done` 1 makes the first pass a repeat.
  commit::CommitRecord commit_front(commit::Measurement m, const Tx& tx, uint32_t passes_done,
                                    const ViewFn& view);

  // The remount fast path: when only the mounted rows of virtual lists change, every retained
  // node that stays moves into the new list and only entering rows are built.
  std::variant<commit::CommitRecord, commit::Refusal> remount_virtuals(commit::Measurement m);
  // A commit without a view build: the retained table is laid out again for the present
  // viewport. None when the virtual lists' mounted rows would no longer fit; the retained
  // table and the store are then as they were.
  std::optional<commit::CommitRecord> layout_pass(commit::Measurement m);
  // Whether the retained table allows the remount fast path.
  bool remount_allowed() const;
  // Whether this commit may take the remount fast path: only rows moved, nothing asks for a
  // full commit, and scale and blending are those of the last commit.
  bool remount_wanted(const Tx& tx) const;

  // Apply state (apply/).

  // Paint build state (paint/).
  // Finds the modal element and rebuilds the input mask (after a commit and after finished
  // exits are removed).
  void update_modal_scope();
  // Whether the node may take input: always without a modal element.
  bool in_modal_scope(uint32_t index) const;

  // Builds this frame's paint list and the tables input reads afterwards; true when painting
  // changed hover or queued actions, so that the frame runs it again.
  bool paint_build();

  // Content painting and cache layers (paint/).

  // Frame turn state (frame/)
  // One frame of the window: on the virtual clock it is cut into sub-steps at the wakes that
  // fall inside it; each step is one turn (frame/frame.cpp).
  void frame(double advance, double dt);
  // One pass of the turn, total = advance + dt; called only by frame().
  void turn(double total, double advance, double dt);
  // The state-typed parts of the turn, given by the Runtime template: the commit of the
  // present state's view, the poll hook (none without one), the handlers' view of the state
  // and the activation hook (none without one).
  virtual void run_commit(const Tx& tx);
  virtual std::optional<bool> run_poll(Tx& tx, double at);
  virtual States handler_states();
  virtual std::optional<bool> run_activation_hook(bool active, Tx& tx);

  // Input and tracking helpers (frame/input_helpers.cpp).
  Tx new_tx() const;
  void push_key_event(std::string key, bool flag);
  void flush_pointer();
  void reset_wheel_gesture();
  bool track_caret(const std::vector<Node>* table = nullptr);
  void set_window_active(bool active);

  // Links (frame/links.cpp): opened with the system, or recorded while opens_links is clear.
  void open_url(std::vector<el::tx::UrlRequest> links);

  // Layout reads (frame/layout_reads.cpp).
  struct BuiltTree {
    std::span<const Node> nodes;
    std::span<const commit::SelectionRange> selection;
  };
  bool check_layout_reads(std::optional<std::vector<LayoutRead>> reads, const BuiltTree* built,
                          bool force);
  std::vector<std::optional<ReadBox>> current_read_rects(const std::vector<LayoutRead>& reads,
                                                         std::span<const Node> table,
                                                         const commit::KeyIndex* index) const;
  std::vector<Box> selection_rects() const;
  std::optional<ReadBox> resolve_read_target(std::span<const Node> table,
                                             const commit::KeyIndex* index,
                                             std::string_view key) const;
  ReadBox read_layout_rect(std::span<const Node> table, uint32_t index, bool window) const;

  // Live refresh (frame/live_refresh.cpp): true while a bound source still glides.
  bool refresh_live(bool changed);

  // Services of neighbouring stages with the least behaviour the turn relies on; their
  // stages replace the bodies (frame/neighbours.cpp, input/dispatch.cpp, scroll/steps.cpp).
  bool run_action(const input::Action& action, Tx& fx);
  void drain_requests(Tx& fx);
  void collect_layout_reads(bool settled, uint8_t kind);
  bool virtual_needs_window() const;
  std::optional<Box> caret_rect(std::span<const Node> table, uint32_t index) const;
  std::vector<commit::SelectionRange> current_selection() const;
  // Settles the hover and press tracks against the latest hit list; true when one changed.
  bool settle_hover(uint32_t mode);
  void refresh_hover();
  bool queue_pointer_move();
  void step_scroll(float dt);
  bool step_content_slides(float dt);
  void update_sticky(const Tx& fx);
  void anchor_virtual_rows();
  void sync_horizontal_scroll(const el::tx::ScrollRequest& request, bool instant);
  void drop_scroll_anchors();
  std::optional<uint32_t> find_keyed(std::string_view key) const;

  // Settle state (settle/).
  // The second half of every frame: steps motion and scrolling, compacts the node table when
  // exits ended, paints, serves notices, records the tape and paints text flights. `dt` is the
  // frame's step (0 while motion is held); true when another frame is wanted.
  bool settle(bool instant, double dt);
  // Drops the nodes the scene forgot, renumbering the rest and every cache over positions.
  void compact_nodes();
  // Clears the group-rest marks of nodes whose group-rest animation ended this frame.
  void release_group_rest();
  // Keeps the flights of nodes still travelling or leaving.
  void flight_upkeep();
  // Records the drawn named nodes on the attached rewind tape.
  void record_tape();
  // Tells scroll watchers whose position or watcher changed; true when one was called.
  bool scroll_watchers(bool instant);
  // Serves kept sticky entries and scroll requests, painting again after each pass that moved
  // a viewport, three passes at most; true when a paint asked for more work.
  bool settle_loop();
  // Where the last paint drew the node (points, left top right bottom); none when it did not.
  std::optional<Box> drawn_box(size_t index) const;
  // Publishes the drawn rectangles of nodes with a live rectangle cell; true when a notified
  // cell wants another frame.
  bool publish_live_rects();
  // Queues end-reached and near-end notices whose answer changed.
  void edge_notices();
  // Queues layout notices of elements whose screen rectangle changed; true when one was queued.
  bool layout_notices_step();
  // Queues a layout-read action for each element whose layout-read handler (the drawn one with
  // `drawn`, in screen space) has not yet seen its rectangle within half a point; `quiet` only
  // refreshes what was last reported. True when an action was queued (layout_read.cpp).
  bool deliver_layout_reads(bool quiet, bool drawn);
  // Paints the text flights over the paint list and retires finished ones (paint/flights.cpp).
  void paint_text_flights();
  // Captures the glyphs of the named departing texts and the origins of launches, before the
  // tree changes.
  void capture_text_flights(std::vector<FlightRequest>& flight_requests,
                            std::vector<LaunchRequest>& launch_requests);

  // Motion queries over the runtime's tables (motion/).
  bool motion_pending() const;
  bool lineage_moving(uint32_t index) const;
  bool subtree_moving(std::string_view key) const;
  // The window's clear colour: the root's fill, always opaque.
  std::array<float, 4> clear_color() const;
  // Whether the root's fill reads as light or dark.
  FillTone root_fill_state() const;
  Color animated_color(const Node& node, motion::PropId prop, Color fallback) const;
  bool paint_pose_moving(const Node& node) const;
  // Node indices of group-rest changes of this frame whose animation finished.
  std::vector<uint32_t> group_rest_settled() const;
  // Keeps loops in phase over stalls (motion/loop_clock).
  void rebase_loops();

  // The host interface: what the window host hands the runtime between frames, and how it
  // learns whether and how soon a frame is wanted (host/host_interface.cpp).
  bool set_viewport(float width, float height, float scale);
  bool resize(float width, float height, float scale);
  void set_pointer(float x, float y);
  void set_modifiers(const host::ModifierUpdate& update);
  void set_accent(const std::array<Color, 4>& colours);
  bool set_screen_origin(float x, float y);
  // Runs the body on the state with a fresh sink; true when a frame is needed for it.
  using UpdateFn = Fn<bool(States, Tx&)>;
  bool update(UpdateFn body);
  bool poll();
  bool poll_wakes();
  // May run the poll hook.
  host::RedrawDemand redraw_demand();
  bool needs_frame() const;
  bool has_effects() const;
  bool is_idle() const;
  void insert_wake_times(std::vector<el::tx::Delay> delays, double base);
  void flush_wakes(bool immediate);
  void flush_armed_wakes();
  // Seconds since clock_start, or `now` on the virtual clock.
  double runtime_time() const;
  // Builds and lays out the view as a content-sized window would, without installing it, and
  // returns the root's height rounded up to whole device pixels, at least 1 point (the
  // viewport height for an empty tree). host/measure.h gives the typed runtime's form.
  float measure_content_height(const ViewFn& view);
  // Host entries: file drags, pop-up menus, file dialogs (host/host_entries.cpp).
  void file_drag_enter(std::vector<std::string> paths, std::optional<std::array<float, 2>> at);
  bool file_drag_moved(std::optional<std::array<float, 2>> at);
  // The topmost element taking file drops at the point, and whether it accepts the paths.
  std::optional<host::FileDrag::Target> drop_target(std::span<const std::string> paths,
                                                    std::optional<std::array<float, 2>> at) const;
  std::expected<void, popup_menu::PopupMenuError> popup_menu_pick(std::optional<std::string> item);
  void popup_menus_headless();
  void stop_popup_menus(popup_menu::Presenter& presenter);
  // Hands the front pop-up request to a presenter: false when none waits or one is shown.
  bool show_popup_menu();
  // A file-dialog request of a handler, kept until its answer; its callback runs once.
  void open_file_dialog(editing::file_dialog::Request request,
                        editing::file_dialog::Callback callback);
  std::optional<editing::file_dialog::Request> take_file_dialog();
  void fail_file_dialog(std::string message);
  std::expected<void, editing::file_dialog::FileDialogError> answer_open_file_dialog(
      std::optional<std::string> answer);
  // Answers the request that waits with a cancel: no dialog can be shown for it any more.
  void pump_file_dialogs();
  // Queues the answer action for a request still waiting for one; false when it was answered.
  bool queue_file_dialog_answer(uint64_t id, editing::file_dialog::Result result);
  // Runs a queued answer's callback (the dispatch of the answer action).
  bool run_file_dialog_answer(const input::Action& action, Tx& fx);
  bool run_pasteboard_answer(const input::Action& action, Tx& fx);
  // Runs the callbacks of queued answers at once, for a window that runs no further frame.
  void deliver_file_dialog_answers();
  // Window host services of the pasteboard (host/clipboard_service.cpp).
  void serve_clipboard(editing::clipboard::Client& client);
  bool collect_clipboard_answers(editing::clipboard::Client& client);
  bool collect_file_dialog_answer(editing::file_dialog::Presenter& presenter);
  // Answers every pasteboard read still waiting with empty contents, for a window going away.
  void cancel_clipboard_reads();

 protected:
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
