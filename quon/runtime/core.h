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

// The leaving-subtree bits of the node table, usable only for the generation and node count
// they were computed for.
struct ExitCache {
  bool valid = false;
  uint64_t generation = 0;
  std::vector<bool> bits;
};

// The deferred wake of the runtime, and what the frame turn saw when it last polled it.
struct TimerWake {
  bool pending = false;
  double time = 0;
  bool polled_pending = false;
  double polled_time = 0;
};

// The drag-end records code outside the frame turn leaves for it.
struct DragEnd {
  std::array<uint8_t, 32> bytes{};
};
using Inbox = std::shared_ptr<std::vector<DragEnd>>;

// The accent defaults: light, dark, and both at half alpha (linear RGBA).
inline constexpr std::array<Color, 4> kDefaultAccent{
    Color{0, 0.1946178f, 1, 1}, Color{0.003035f, 0.23074f, 1, 1}, Color{0, 0.1946178f, 1, 0.5f},
    Color{0.003035f, 0.23074f, 1, 0.5f}};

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

  // Host inputs.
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
  paint::Glides glides;
  flights::Launches launches;
  std::vector<TextFlight> text_flights;
  std::vector<std::pair<NodeId, std::string>> flying;
  bool layered_children = false;
  bool any_raised = false;

  // Paint products of the last frame.
  std::vector<paint::Instance> paint;
  std::vector<paint::Hit> hits;
  std::vector<paint::Placement> placements;  // by node index
  std::vector<turn::Turn> turns;
  NodeMap<uint32_t> paint_index;

  // Input and interaction.
  input::ActionQueue actions;
  std::optional<std::string> focus;
  bool focus_visible = false;          // the focus was last moved by the keyboard
  bool hover_focus = false;            // the focus was given by hovering
  std::optional<size_t> focused_link;  // a link inside the focused text holds the focus
  std::unordered_map<std::string, edit::TextEdit> kept_inputs;
  std::vector<input::PointerSample> pointer_samples;
  input::PointerState pointer;
  scroll::WheelLock wheel;
  input::Touch touch;
  input::InputClick input_click;
  input::PressClicks press_clicks;
  input::ModifierKeys modifier_keys;
  host::Titlebar titlebar;
  host::Title title;
  std::shared_ptr<a11y::Record> a11y;
  std::vector<std::string> log;
  std::optional<std::unordered_map<std::string_view, double>> probes;

  // Motion-side maps.
  NodeMap<scroll::ScrollState> scrolls;
  NodeMap<scroll::Stack> stacks;
  NodeMap<motion::LoopTrack> loops;
  NodeMap<scroll::RevealState> reveals;

  // Time and wakes.
  std::optional<std::chrono::steady_clock::time_point> clock_start;
  double now = 0;
  std::vector<double> wake_times;
  TimerWake timer_wake;
  double motion_time = 0;
  float time_scale = 1;

  // Live values.
  std::shared_ptr<live::Wake> wake;
  std::vector<std::shared_ptr<live::Subscription>> subscriptions;
  bool visible = true;
  std::shared_ptr<const int> alive;
  Inbox inbox;

  // Host services and tooling.
  Tx effects;
  std::shared_ptr<render::SurfaceStats> surface_stats;
  std::shared_ptr<motion::Rewind> tape;
  std::shared_ptr<playground::stage::Play> stage;
  std::shared_ptr<editing::clipboard::Memory> clipboard_memory;
  host::ScrollBarHost scroll_bar_host;
  std::array<Color, 4> accent = kDefaultAccent;
  std::array<uint8_t, 3> scroll_bar_style{1, 0, 1};
  float titlebar_inset = 0;
  bool system_reduced_motion = false;
  bool reduced_motion = false;
  bool requested = false;
  TrackedCaret tracked_caret;
  SeenRects seen_rects;
  SelectionBoxes selection_boxes;

  // Flags.
  bool dirty = true;
  bool relayout = false;
  bool force_commit = false;
  bool frame_wanted = false;
  uint16_t frame_reasons = 0;
  uint16_t commit_causes = 0;
  bool opens_links = false;
  std::vector<std::string> opened_links;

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

  NodeMap<uint32_t> id_index;  // ids to indices of the table being built or installed
  commit::flatten::State flatten_state;
  StatesRef row_states;  // the application state row sources read; set before each commit
  commit::VirtualLists virtual_lists;
  std::unordered_set<std::string> unmounted_rows;  // "{list}/{row key}" left in the last commit
  // Input states of rows outside their lists' windows in the last commit, by key path.
  commit::HeldInputs unmounted_inputs;
  // What each list holds for the selection (the selection names the rows), and the row of a
  // selection end that a list holds off screen ("{list}/{row key}").
  commit::HeldSelections held_selections;
  std::optional<std::string> held_end;
  std::optional<bool> committed_srgb;  // the blending the last commit was built under
  std::optional<std::vector<std::string>> key_warnings;  // collects instead of printing
  std::vector<LayoutRead> kept_reads;
  commit::Reported reported;
  std::optional<std::string> focus_at_commit;
  size_t live_nodes = 0;      // new nodes of the installed table; leaving ones follow
  uint64_t front_passes = 0;  // passes run by front halves, repeats included
  uint64_t remounts = 0;      // commits the remount fast path produced
  bool rows_settled = false;
  bool content_height = false;

  // Apply state (apply/).
  uint64_t commit_count = 0;
  apply::ApplyScratch apply_scratch;
  apply::ApplyCounts apply_counts;
  bool keep_on_course = false;  // for one apply: jumps leave on-course animations alone
  uint16_t frame_flags = 0;     // bit 0x200: a later commit jumped
  float applied_scale = 0;      // the pixel scale the installed table was laid out at
  std::vector<apply::Arrival> arrivals;
  std::vector<apply::MatchedPair> matched;
  std::vector<apply::FlightArrival> flight_arrivals;
  apply::WindowFit window_fit;
  apply::LastFrame last_frame;
  std::vector<std::pair<uint64_t, uint64_t>> rebuilt_spans;  // (new start, length) for tooling
  double apply_ms = 0;                                       // the last apply, when timed
  std::vector<apply::CleanSpan> clean_spans;                 // storage kept between commits
  std::vector<NodeId> image_changed;  // image proportions changed since the last commit
  apply::Summary summary;             // of the installed table
  std::vector<float> time_scales;     // the effective clock scale of each installed node
  bool time_scales_used = false;      // some node's effective scale is not 1
  double clock_lead = 0;       // since the motion clock last advanced, set by the turn (seconds)
  bool live_in_scene = false;  // a node in the scene has a live binding or a live text
  std::vector<apply::FocusReturn> focus_returns;  // newest last
  NodeMap<std::string> kept_paths;  // the pinned path each row was last shortened under
  bool allow_shrink = false;        // grow-only rows may shrink after their growth settled
  double last_reveal = 0;           // the latest word start handed out on the frame clock (seconds)

  // Paint build state (paint/).
  // The topmost live element with a dismiss handler, and per node whether it may take input
  // while that element is open.
  std::optional<uint32_t> modal_node;
  std::vector<bool> input_mask;
  // Finds the modal element and rebuilds the input mask (after a commit and after finished
  // exits are removed).
  void update_modal_scope();
  // Whether the node may take input: always without a modal element.
  bool in_modal_scope(uint32_t index) const;

  // Builds this frame's paint list and the tables input reads afterwards; true when painting
  // changed hover or queued actions, so that the frame runs it again.
  bool paint_build();
  uint64_t paint_builds = 0;         // paint lists built so far
  std::vector<uint32_t> spring_ids;  // per record, while GPU springs are in use
  std::vector<paint::SurfaceDraw> surface_draws;
  std::vector<paint::Inh> inh_table;                  // by node index
  std::vector<std::array<float, 4>> presented_rects;  // by node index, x y w h points
  std::vector<float> presented_scales;
  std::vector<uint8_t> on_screen;
  std::vector<std::pair<Box, Box>> turned_rects;  // painted rectangle (points), children's clip
  bool wants_paint_positions = false;
  std::vector<uint32_t> paint_positions;
  std::vector<Box> interactive_regions;  // points, where an overlay panel takes the pointer
  std::vector<paint::DropTarget> drop_targets;
  paint::HelpState help;
  double help_delay = 0.5;  // seconds the pointer rests before the help bubble shows
  std::vector<paint::LayerScope> layer_stack;  // storage between builds
  // Travelling nodes: id and frame.
  std::vector<std::pair<NodeId, std::array<float, 4>>> travel_list;
  std::vector<NodeId> last_build_ids;
  bool srgb_blending = false;
  bool gpu_springs = false;
  bool any_sticky = false;
  bool another_frame = false;
  bool painted = false;
  // Hover dimming, sticky placement and growth rows, per node and refilled by every build.
  std::vector<bool> dimmed_marks;    // a parent with a child dimmed to between 0.001 and 1
  std::vector<float> sticky_shifts;  // points, 0 when not stuck
  std::vector<paint::place::StickyBox> sticky_boxes;  // only while some node is sticky
  std::vector<float> growth_offsets;                  // points added to the vertical offset
  std::vector<float> growth_heights;  // the animated height of a growing row or list; -1: none
  // Pinned sticky elements by element path with their inset (points); the scrolling code keeps
  // it, and a pinned element sticks to the top with that inset.
  std::vector<std::pair<std::string, float>> sticky_headers;
  // Growth rows: each growing row's bottom reveal (points, -1 none), the rows whose content rides
  // up with the amount, and per riding row the key path of an element that stays where it was.
  std::vector<float> growth_reveals;
  std::vector<std::pair<uint32_t, float>> riding_rows;
  NodeMap<std::string> ride_anchors;
  // Children whose presence entered in this commit, by their container's key path (the commit
  // fills it); the build enters those out of sight at once and empties the sets.
  std::unordered_map<std::string, std::vector<std::string>> unseen_presence;
  // System materials behind the window, at most four a frame, and whether the window draws them
  // natively (else their elements paint a fallback fill).
  std::vector<paint::MaterialDraw> material_draws;
  bool materials_native = false;
  // The fold of the last frame's videos (their frame counters and identities), and what every
  // pull of a video frame is handed.
  uint64_t video_signature = 0;
  quon::media::VideoState video_state;
  // Each scale-watched node's last change (kept for the runtime's life); the reset-settle flag
  // forgets changes for a frame after motion was reset; the earliest loop wake the build asked
  // for, taken by the settle step.
  NodeMap<paint::place::ScaleSettle> scale_settle;
  bool reset_settle = false;
  std::optional<paint::place::LoopWake> loop_wake;

  // Content painting and cache layers (paint/).
  // Where the window reports text input (points, x y w h), refilled by every build.
  std::optional<std::array<float, 4>> input_rect;
  // Single-line fields' horizontal scroll (points), by key path.
  std::unordered_map<std::string, float> line_scrolls;
  // The current selection's per-node byte ranges, and each text's link under the pointer,
  // pressed or focused (selection and input fill them).
  std::vector<std::pair<NodeId, std::pair<uint32_t, uint32_t>>> selection_ranges;
  NodeMap<links::LinkState> link_states;
  // Scratch lists of content painting, kept between nodes and frames.
  std::vector<text::GlyphQuad> glyph_buffer;
  std::vector<text::PaintedDeco> decorations;
  uint64_t painted_glyphs = 0;                       // glyphs drawn this build
  std::vector<std::array<float, 3>> filtered_icons;  // (u, v, page) of filtered icon records
  // Cache layers: one entry per cache root, the layers the renderer still holds, the per-node
  // planning tables (empty unless some node asks for a cache layer) and the open layer.
  NodeMap<paint::NodeCache> node_caches;
  std::unordered_map<NodeId, uint64_t> retained_layers;
  bool wants_cache_layers = false;  // some node of the table asks for a cache layer
  std::vector<bool> in_cache_subtree;
  std::vector<bool> subtree_dynamic;
  std::optional<paint::CacheLayer> open_cache_layer;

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
  bool update_virtual_windows();
  void collect_layout_reads(bool settled, uint8_t kind);
  bool virtual_needs_window() const;
  void collect_virtual_selection();
  std::vector<input::Action> reconcile_selection();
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

  struct HoverFlip {
    std::string key;
    bool hovered = false;
    double due = 0;
  };
  frame::TurnFx turn_effects;                         // pending beside `effects`
  std::optional<std::pair<double, double>> catch_up;  // (until, motion target)
  float advanced = 0;  // time skipped forward since the last settle step
  double motion_dt = 0;
  std::vector<std::string> hovered_keys;
  std::vector<HoverFlip> hover_flips;
  std::optional<std::string> press_key, grab_key, hover_target;
  std::optional<std::pair<std::string, double>> press_hold;
  uint8_t pointer_state = 0;
  uint8_t hover_answer = 0;
  std::optional<input::Action> pending_drag_end;
  std::vector<input::Action> deferred_actions;
  bool deferred_once = false;
  uint64_t drags_in_progress = 0;
  std::vector<Rc<popup_menu::Request>> popup_queue;
  uint32_t frame_mark = 0;
  bool snap = false;
  bool relayout_variant = false;
  bool follow_caret = false;
  bool check_media_aspect = false;
  std::vector<NodeId> aspect_changed;
  std::vector<LayoutRead> layout_reads;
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
  uint8_t window_active = 2;  // 2 unset, 0 inactive, 1 active
  bool deactivation_noted = false;
  std::vector<std::string> held_keys;
  bool held_keys_released = false;
  std::optional<std::string> pending_key_press;
  uint32_t extra_modifiers = 0;
  uint64_t wheel_momentum = 0;
  std::array<double, 3> wheel_values{};
  std::array<float, 2> wheel_axes{};
  std::vector<std::pair<uint32_t, uint32_t>> scroll_anchors, settle_anchors;
  std::unordered_map<std::string, std::string> row_reveals;  // virtual list path -> row key
  // Per node and binding, what the live refresh last read; per node, its live text's stamp.
  live::Window live_window = std::make_shared<live::WindowToken>();
  NodeMap<std::vector<live::Bound>> live_reads;
  NodeMap<live::LiveText::Cache> live_texts;
  uint64_t turn_count = 0;  // turns run so far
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
  // The rectangles last reported to each element's layout-read handlers.
  NodeMap<ReadBox> layout_reported, drawn_reported;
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
  // 0 light, 1 dark, 2 unknown.
  uint8_t root_fill_state() const;
  Color animated_color(const Node& node, motion::PropId prop, Color fallback) const;
  bool paint_pose_moving(const Node& node) const;
  // Node indices of group-rest changes of this frame whose animation finished.
  std::vector<uint32_t> group_rest_settled() const;
  // Keeps loops in phase over stalls (motion/loop_clock).
  void rebase_loops();

  std::vector<quon::memo::Prune> remap;  // old index to new, from the last compaction
  NodeMap<motion::GrowTrack> growth;
  double growth_carry = 0;  // time toward the next 240 Hz growth step
  loop_clock::Clock loop_clock;
  float scroll_dt = 0;
  uint16_t anim_sources = 0;
  NodeMap<std::pair<std::array<float, 4>, std::array<float, 4>>> layout_notices;
  std::vector<FlightLaunch> flight_launches;
  std::vector<uint32_t> paint_tags;
  std::vector<uint8_t> visibility;  // scratch of the unseen-exit cut
  std::vector<scroll::sticky::Keep> sticky_keeps;
  std::vector<scroll::sticky::Reveal> scroll_requests;
  uint32_t settle_loop_paints = 0;  // paints the last settle loop ran
  bool cut_unseen_exits = false;
  bool rect_watchers = false;
  bool encode_srgb = false;
  bool transparent = false;
  bool paint_tags_on = false;
  bool loops_running = false;
  bool scale_settling = false;
  bool scale_pending = false;
  bool video_running = false;
  // Places the images paint draws; its frame ends with the settle step. None: no images.
  std::shared_ptr<media::ImageAtlas> image_atlas;

  // Host entries state (host/)
  // The host interface: what the window host hands the runtime between frames, and how it
  // learns whether and how soon a frame is wanted (host/host_interface.cpp).
  struct ModifierUpdate {
    enum class Form : uint8_t { State, Sticky, Release };
    Form form = Form::State;
    bool shift = false, control = false, alt = false, super = false, fn = false;
    bool help = false;  // the state form: also hides a tooltip being hovered
  };
  bool set_viewport(float width, float height, float scale);
  bool resize(float width, float height, float scale);
  void set_pointer(float x, float y);
  void set_modifiers(const ModifierUpdate& update);
  void set_accent(const std::array<Color, 4>& colours);
  bool set_screen_origin(float x, float y);
  // Runs the body on the state with a fresh sink; true when a frame is needed for it.
  using UpdateFn = Fn<bool(States, Tx&)>;
  bool update(UpdateFn body);
  bool poll();
  bool poll_wakes();
  // 0 idle, 1 a frame is wanted soon, 2 work is pending now. May run the poll hook.
  int redraw_demand();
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
  // The window size a handler asked for (points).
  struct WindowSize {
    std::optional<float> width, height;
  };
  std::optional<WindowSize> window_size_request;
  // The glyph switch a sink's appearance request is compared with, until the text system
  // keeps it.
  bool glyph_switch = false;
  bool sticky_shift = false;
  std::array<float, 2> screen_origin{};
  bool watch_height = false;
  std::optional<std::string> pointer_key;  // the selectable element under the pointer
  std::optional<size_t> hovered_link;      // inside it
  double double_click_interval = 0.5;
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
  host::FileDrag file_drag;
  bool popup_open = false;
  std::optional<editing::file_dialog::Request> file_dialog;
  std::unordered_map<uint64_t, editing::file_dialog::Callback> file_dialog_callbacks;
  std::unordered_map<uint64_t, editing::file_dialog::Result> file_dialog_answers;
  // Window host services of the pasteboard (host/clipboard_service.cpp).
  void serve_clipboard(editing::clipboard::Client& client);
  bool collect_clipboard_answers(editing::clipboard::Client& client);
  bool collect_file_dialog_answer(editing::file_dialog::Presenter& presenter);
  // The pasteboard requests drain_requests leaves for the host.
  struct PasteTarget {
    std::optional<std::string> key;  // none: the focused element
  };
  std::optional<ClipboardWrite> clipboard_write;
  bool clipboard_clear = false;
  std::optional<PasteTarget> paste_target;
  std::vector<uint64_t> clipboard_reads;
  std::unordered_map<uint64_t, el::tx::ClipboardRead> clipboard_callbacks;
  std::unordered_map<uint64_t, ClipboardContent> clipboard_answers;
  // Answers every pasteboard read still waiting with empty contents, for a window going away.
  void cancel_clipboard_reads();
  uint64_t next_request_id = 1;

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
