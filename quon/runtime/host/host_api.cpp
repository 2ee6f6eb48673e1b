// The named entries window hosts reach the runtime through.
#include "quon/runtime/host/host_api.h"

#include <chrono>

#include "quon/element/live.h"
#include "quon/instrument/gate.h"
#include "quon/runtime/apply/window_fit.h"
#include "quon/runtime/commit/content_height.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/entries.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/input/key_word.h"
#include "quon/runtime/input/pointer.h"
#include "quon/runtime/interaction.h"
#include "quon/runtime/paint/native.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/surface.h"

namespace quon::runtime::host {

namespace {

// Where the last paint showed the node: its presented rectangle, else its layout rectangle.
Box shown_rect(const Core& rt, uint32_t i) {
  const auto& pr = rt.paint_state.presented_rects;
  if (i < pr.size() && (pr[i][2] > 0 || pr[i][3] > 0))
    return {pr[i][0], pr[i][1], pr[i][0] + pr[i][2], pr[i][1] + pr[i][3]};
  return rt.nodes[i].abs;
}

bool contains(const Box& r, float x, float y) {
  return x >= r.x0 && y >= r.y0 && x < r.x1 && y < r.y1;
}

}  // namespace

void use_image_store(Core& rt, std::shared_ptr<media::ImageAtlas> store,
                     std::shared_ptr<quon::media::ImagePages> pages) {
  rt.images = std::move(pages);
  settle::use_image_atlas(rt, std::move(store));
}

void take_view(Core& rt, const WindowView& view) {
  rt.viewport = view.viewport;
  rt.scale = view.scale;
  rt.dark = view.dark;
  paint::use_native_materials(rt, view.materials_native);
}

void commit(Core& rt) {
  frame::want_commit(rt);
  frame::run(rt, 0, 0);
}

bool input_waiting(const Core& rt) {
  return !rt.input_state.actions.empty() || (rt.inbox && !rt.inbox->empty());
}

bool commit_changes(Core& rt, bool dirty, bool relayout, double now) {
  if (!dirty && !relayout && !rt.turn_state.dirty && !rt.turn_state.relayout) {
    if (!input_waiting(rt)) {
      idle_turn(rt, now);
      return false;
    }
    // Queued input and finished drag-outs run in a turn of their own, which commits what
    // their handlers changed.
    rt.now = now;
    frame::run(rt, 0, 0);
    return true;
  }
  rt.now = now;
  frame::join_changes(rt, dirty, relayout);
  commit(rt);
  frame::changes_committed(rt);
  return true;
}

void step_motion(Core& rt, bool dirty, bool relayout, double now, double step) {
  frame::join_changes(rt, dirty, relayout);
  rt.now = now - step;
  frame::run(rt, 0, step);
}

bool poll_wakes_at(Core& rt, double now) {
  rt.now = now;
  return host::poll_wakes(rt);
}

std::optional<std::string> take_title(Core& rt) {
  if (!rt.host_state.title.changed) return std::nullopt;
  host::own(rt).title.changed = false;
  return rt.host_state.title.text;
}

bool idle_turn(Core& rt, double now) {
  rt.now = now;
  if (host::is_idle(rt)) return false;
  // A paint asked for alone (a link's hover changed) wants no more frames than the build does.
  frame::set_frame_wanted(rt, paint::build(rt));
  return true;
}

void set_clock(Core& rt, double now) {
  rt.now = now;
}

bool quiet(const Core& rt) {
  return host::is_idle(rt) && rt.turn_state.wake_times.empty() &&
         rt.turn_state.effects.wakes.empty() && !rt.turn_state.timer_wake.pending;
}

void advance_motion(Core& rt, double now, double step) {
  rt.now = now;
  if (rt.time_scale > 0) rt.motion_time += step * double(rt.time_scale);
  rt.scene.set_time(rt.motion_time);
}

void repaint(Core& rt) {
  paint::build(rt);
}

void invalidate(Core& rt) {
  frame::want_commit(rt);
}

void commit_in_full(Core& rt) {
  frame::want_full_commit(rt);
}

void request_relayout(Core& rt) {
  frame::want_relayout(rt);
}

bool dirty(const Core& rt) {
  return rt.turn_state.dirty;
}

bool relayout_pending(const Core& rt) {
  return rt.turn_state.relayout;
}

bool frame_wanted(const Core& rt) {
  return rt.turn_state.frame_wanted;
}

std::optional<double> earliest_wake(const Core& rt) {
  if (rt.turn_state.wake_times.empty()) return std::nullopt;
  return rt.turn_state.wake_times.front();
}

void finish_interaction(Core& rt, std::chrono::steady_clock::time_point presented,
                        std::optional<std::chrono::steady_clock::time_point> later) {
  if (!instrument::gate::on() || !rt.turn_state.tracker) return;
  if (std::optional<instrument::Finished> f = rt.turn_state.tracker->finish(presented, later))
    interaction::rebuilt_subtrees(rt, std::move(*f));
}

void window_shown(Core& rt, bool shown) {
  host::own(rt).visible = shown;
  if (rt.wake) rt.wake->visible(shown);
  if (!shown) frame::drop_catch_up(rt);
}

bool publish_shown(Core& rt, bool shown) {
  if (shown == rt.host_state.visible) return false;
  window_shown(rt, shown);
  if (shown) host::flush_armed_wakes(rt);
  return true;
}

void deactivate(Core& rt) {
  host::own(rt).requested = false;
  if (!frame::note_deactivation(rt)) return;
  input::set_modifiers(rt, input::key_word::kClear);
}

void focus_element(Core& rt, std::string key_path) {
  // A focus move asked for by the host keeps the ring as it is.
  input::focus::set_focus(rt, std::move(key_path), rt.input_state.focus_visible);
}

void pointer_left(Core& rt) {
  input::end_wheel_gesture(rt);
}

void move_window(Core& rt, float x, float y, float width, float height, float scale) {
  if (host::resize(rt, width, height, scale)) frame::want_commit(rt);
  if (host::set_screen_origin(rt, x, y)) frame::want_commit(rt);
}

std::optional<SizeRequest> take_window_size_request(Core& rt) {
  if (!rt.host_state.window_size_request) return std::nullopt;
  const auto asked = *std::exchange(host::own(rt).window_size_request, std::nullopt);
  return SizeRequest{{asked.width.value_or(rt.viewport[0]), asked.height.value_or(rt.viewport[1])},
                     asked.duration,
                     asked.delay};
}

bool run_pending_command(Core& rt) {
  auto command = frame::take_command(rt);
  if (!command) return false;
  Tx fx = frame::new_tx(rt);
  (*command)(rt.handler_states(), fx);
  take_requests(rt, std::move(fx));
  frame::want_commit(rt);
  return true;
}

void take_requests(Core& rt, Tx&& tx) {
  input::drain_requests(rt, tx);
  frame::join_effects(rt, std::move(tx));
}

std::optional<el::tx::WindowRequest> take_window_request(Core& rt) {
  return frame::take_window_request(rt);
}

namespace {

template <class T>
bool set_changed(Core& rt, T& field, const T& value) {
  if (field == value) return false;
  field = value;
  frame::want_commit(rt);
  return true;
}

}  // namespace

bool set_encode_srgb(Core& rt, bool on) {
  if (!settle::use_srgb_encoding(rt, on)) return false;
  frame::want_commit(rt);
  return true;
}

bool set_reduced_motion(Core& rt, bool on) {
  return set_changed(rt, host::own(rt).system_reduced_motion, on);
}

bool set_system_accent(Core& rt, const std::array<Color, 4>& accent) {
  return set_changed(rt, host::own(rt).accent, accent);
}

bool set_scroll_bar_style(Core& rt, const element::scroll_bars::Style& style) {
  return set_changed(rt, host::own(rt).scroll_bar_style, style);
}

void use_native_help(Core& rt) {
  paint::use_native_help(rt);
}

std::span<const std::pair<Box, std::string>> help_regions(const Core& rt) {
  return rt.paint_state.help.regions;
}

bool overlay_pointer_moved(Core& rt, float x, float y) {
  const input::PointerState& p = rt.input_state.pointer;
  const bool was_inside = p.inside;
  if (was_inside && p.x == x && p.y == y) return false;
  bool changed = false;
  for (uint32_t i = 0; i < rt.nodes.size() && !changed; ++i) {
    if (!input::reacts_to_hover(rt.nodes[i])) continue;
    const Box r = shown_rect(rt, i);
    changed = (was_inside && contains(r, p.x, p.y)) != contains(r, x, y);
  }
  const paint::HelpState& h = rt.paint_state.help;
  if (!changed && (!h.entries.empty() || h.target != paint::HelpState::kNone)) {
    const auto t = paint::help::target_at(rt, x, y);
    const bool same =
        t ? h.target == (t->is_link ? paint::HelpState::kLink : paint::HelpState::kElement) &&
                h.key == rt.nodes[t->node].key_path && (!t->is_link || h.link == t->link)
          : h.target == paint::HelpState::kNone;
    changed = !same;
  }
  // The pointer-dependent hover and selection state follows the move.
  const size_t selected = rt.paint_state.selection_ranges.size();
  input::pointer_motion(rt, true, x, y);
  changed = changed || !was_inside || rt.paint_state.selection_ranges.size() != selected;
  // Hover and help are painted: the frame after a change builds its paint list again.
  if (changed) frame::want_frame(rt);
  return changed;
}

void fit_content(Core& rt) {
  apply::follow_content(rt);
  commit::size_to_content(rt);
}

void start_title(Core& rt, std::string_view title) {
  host::own(rt).title.start(title);
}

void set_transparent(Core& rt, bool transparent) {
  host::own(rt).transparent = transparent;
}

void start_live(Core& rt, const LiveStart& start) {
  frame::set_interaction_log(rt, start.interaction_log);
  rt.log.clear();
  window_shown(rt, false);
  host::own(rt).transparent = start.transparent;
  rt.clock_start = std::chrono::steady_clock::now();
  host::own(rt).opens_links = start.opens_links;
}

}  // namespace quon::runtime::host
