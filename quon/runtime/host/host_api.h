// What a window host asks of its runtime and tells it, each as a named entry: the frame turns
// it drives, the window shown or hidden, the pointer leaving, the window moving, the requests
// handlers left for the window, and the settings a window starts with. The application layer
// and the window hosts go through these, never through the runtime's fields.
#pragma once

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quon/element/scroll_bars.h"
#include "quon/element/tx.h"
#include "quon/runtime/core.h"

namespace quon::media {
class ImageAtlas;
}  // namespace quon::media

namespace quon::runtime::host {

// The image placer the paint build uses and the pages it places on, which the window uploads.
void use_image_store(Core& rt, std::shared_ptr<media::ImageAtlas> store,
                     std::shared_ptr<quon::media::ImagePages> pages);

// Frame turns.

// What the window shows the runtime at a turn: its logical size and scale, its appearance and
// whether it draws system materials natively.
struct WindowView {
  std::array<float, 2> viewport{};
  float scale = 1;
  bool dark = false;
  bool materials_native = false;
};
void take_view(Core& rt, const WindowView& view);
// The runtime's own commit: a frame turn of no time over a tree marked changed; it commits,
// settles and builds the paint list.
void commit(Core& rt);
// Whether queued input or finished drag-outs wait for a turn to hand them to their elements.
bool input_waiting(const Core& rt);
// A turn at `now` seconds: commits when the host or the runtime has changes (the host's
// `dirty` and `relayout` join the runtime's), else runs the idle turn. True when it committed.
bool commit_changes(Core& rt, bool dirty, bool relayout, double now);
// A turn while motion runs: the frame turn from `now - step` by `step` seconds, committing
// what is dirty on the way.
void step_motion(Core& rt, bool dirty, bool relayout, double now, double step);
// Runs the due wakes at `now` seconds; true when one was due.
bool poll_wakes_at(Core& rt, double now);
// The window title the runtime asked for since the last take.
std::optional<std::string> take_title(Core& rt);
// A turn with nothing to commit or step: the runtime's clock moves to `now` seconds, and the
// paint list is built again there only while the runtime has work pending (a tooltip's delay,
// a due wake, a layer still open); an idle runtime's list stands. True when it painted.
bool idle_turn(Core& rt, double now);
// Moves the runtime's clock to `now` seconds without a turn.
void set_clock(Core& rt, double now);
// Whether a frame may leave the turn out: no pending wake times and nothing queued or pending
// (the poll hook is the typed runtime's to tell).
bool quiet(const Core& rt);
// A frame without a turn: the clock moves to `now` seconds and the motion clock and the
// scene's time by `step` seconds at the runtime's time scale. The paint list stands.
void advance_motion(Core& rt, double now, double step);
// Builds the paint list again outside a turn.
void repaint(Core& rt);
// The state changed outside a frame: the next frame commits.
void invalidate(Core& rt);
// The next frame commits in full, even with no change of state.
void commit_in_full(Core& rt);
// The next frame lays out again.
void request_relayout(Core& rt);
// Whether a change, or a layout, waits for the next frame.
bool dirty(const Core& rt);
bool relayout_pending(const Core& rt);
// The last turn asked for another frame.
bool frame_wanted(const Core& rt);
// The earliest armed wake, in seconds on the runtime's clock.
std::optional<double> earliest_wake(const Core& rt);
// After the frame was presented, at that instant and a later one when known: the interaction
// tracker finishes the interaction the frame showed.
void finish_interaction(Core& rt, std::chrono::steady_clock::time_point presented,
                        std::optional<std::chrono::steady_clock::time_point> later);

// The window.

// The window came on screen or left it: live values wake the runtime only while it is shown,
// and a hidden window drops its motion catch-up.
void window_shown(Core& rt, bool shown);
// As window_shown when the runtime's visibility changes; a shown window's armed wakes are
// flushed. False when nothing changed.
bool publish_shown(Core& rt, bool shown);
// The window shows help as its own tooltips: each paint build leaves the help regions in place
// of the painted bubble.
void use_native_help(Core& rt);

// Headless and scripted runs: the runtime's clipboard is an in-memory one of its own, served
// by `pump_clipboard` after each frame (true when it queued answers).
void use_memory_clipboard(Core& rt);
bool pump_clipboard(Core& rt);
// The last paint build's help regions (points, each with its text); none without native help.
std::span<const std::pair<Box, std::string>> help_regions(const Core& rt);
// The pointer moved to (x, y) points over an overlay window: moves the runtime's pointer there
// (hover and selection follow) and answers whether a redraw is needed, that is whether an
// element reacting to hover, the help target, the painted selection or the pointer's presence
// changed; the same position again needs none. A change asks the next turn for a paint list.
bool overlay_pointer_moved(Core& rt, float x, float y);
// The window lost key status for good (hidden): the runtime stops asking for the window and
// lets go of its modifiers, once.
void deactivate(Core& rt);
// Gives the element at the key path the keyboard focus.
void focus_element(Core& rt, std::string key_path);
// The pointer left the window.
void pointer_left(Core& rt);
// The window's frame moved or resized (points, at `scale`): size and screen origin follow, and
// a change commits on the next frame.
void move_window(Core& rt, float x, float y, float width, float height, float scale);

// Requests handlers left for the window.

// The window size a handler asked for, in points, the present viewport filling what it left
// open, with its spring's duration and delay when animated; taken once.
struct SizeRequest {
  std::pair<float, float> size;
  std::optional<float> duration;  // none: at once
  float delay = 0;
};
std::optional<SizeRequest> take_window_size_request(Core& rt);
// Runs the command a handler left for the host between frames; true when one ran. Its
// requests join the runtime's effects and the next frame commits.
bool run_pending_command(Core& rt);
// Folds what a hook asked into the runtime's effects, so that a close or quit request among
// them reaches the next request pass.
void take_requests(Core& rt, Tx&& tx);
// The close or quit request a handler left, taken once.
std::optional<el::tx::WindowRequest> take_window_request(Core& rt);

// Start-up settings. Each setter answers whether the value changed; a change commits.

bool set_encode_srgb(Core& rt, bool on);
bool set_reduced_motion(Core& rt, bool on);
bool set_system_accent(Core& rt, const std::array<Color, 4>& accent);
bool set_scroll_bar_style(Core& rt, const element::scroll_bars::Style& style);
// The window's height follows its content.
void fit_content(Core& rt);
// The title the window starts with.
void start_title(Core& rt, std::string_view title);
// The window's surface: transparent or opaque.
void set_transparent(Core& rt, bool transparent);
// How a live window's runtime starts: hidden, on the system clock, with no paint tags.
struct LiveStart {
  bool interaction_log = false;
  bool transparent = false;
  bool opens_links = false;
};
void start_live(Core& rt, const LiveStart& start);

}  // namespace quon::runtime::host
