// The named entries window hosts reach the runtime through.
#include "quon/runtime/host/host_api.h"

#include <chrono>

#include "quon/element/live.h"

namespace quon::runtime::host {

void use_image_store(Core& rt, std::shared_ptr<media::ImageAtlas> store,
                     std::shared_ptr<quon::media::ImageAtlas> pages) {
  rt.images = std::move(pages);
  rt.image_atlas = std::move(store);
}

void take_view(Core& rt, const WindowView& view) {
  rt.viewport = view.viewport;
  rt.scale = view.scale;
  rt.dark = view.dark;
  rt.materials_native = view.materials_native;
}

void commit(Core& rt) {
  rt.dirty = true;
  rt.frame(0, 0);
}

bool commit_changes(Core& rt, bool dirty, bool relayout, double now) {
  if (!dirty && !relayout && !rt.dirty && !rt.relayout) {
    idle_turn(rt, now);
    return false;
  }
  rt.now = now;
  rt.relayout = (relayout || rt.relayout) && !dirty && !rt.dirty;
  commit(rt);
  rt.dirty = false;
  rt.relayout = false;
  return true;
}

void step_motion(Core& rt, bool dirty, bool relayout, double now, double step) {
  rt.dirty = rt.dirty || dirty;
  rt.relayout = (relayout || rt.relayout) && !rt.dirty;
  rt.now = now - step;
  rt.frame(0, step);
}

bool poll_wakes_at(Core& rt, double now) {
  rt.now = now;
  return rt.poll_wakes();
}

std::optional<std::string> take_title(Core& rt) {
  if (!rt.title.changed) return std::nullopt;
  rt.title.changed = false;
  return rt.title.text;
}

bool idle_turn(Core& rt, double now) {
  rt.now = now;
  if (rt.is_idle()) return false;
  rt.paint_build();
  return true;
}

void set_clock(Core& rt, double now) {
  rt.now = now;
}

void repaint(Core& rt) {
  rt.paint_build();
}

void invalidate(Core& rt) {
  rt.dirty = true;
}

void commit_in_full(Core& rt) {
  rt.dirty = true;
  rt.force_commit = true;
}

void window_shown(Core& rt, bool shown) {
  rt.visible = shown;
  if (rt.wake) rt.wake->visible(shown);
  if (!shown) rt.catch_up.reset();
}

bool publish_shown(Core& rt, bool shown) {
  if (shown == rt.visible) return false;
  window_shown(rt, shown);
  if (shown) rt.flush_armed_wakes();
  return true;
}

void deactivate(Core& rt) {
  rt.requested = false;
  if (rt.deactivation_noted) return;
  rt.deactivation_noted = true;
  rt.set_modifiers({.form = Core::ModifierUpdate::Form::Release});
}

void focus_element(Core& rt, std::string key_path) {
  rt.focus = std::move(key_path);
}

void pointer_left(Core& rt) {
  rt.pointer.inside = false;
}

void move_window(Core& rt, float x, float y, float width, float height, float scale) {
  if (rt.resize(width, height, scale)) rt.dirty = true;
  if (rt.set_screen_origin(x, y)) rt.dirty = true;
}

std::optional<std::pair<float, float>> take_window_size_request(Core& rt) {
  if (!rt.window_size_request) return std::nullopt;
  const auto asked = *std::exchange(rt.window_size_request, std::nullopt);
  return std::pair{asked.width.value_or(rt.viewport[0]), asked.height.value_or(rt.viewport[1])};
}

bool run_pending_command(Core& rt) {
  if (!rt.effects.command) return false;
  auto command = std::move(*rt.effects.command);
  rt.effects.command.reset();
  Tx fx = rt.new_tx();
  command(rt.handler_states(), fx);
  take_requests(rt, std::move(fx));
  rt.dirty = true;
  return true;
}

void take_requests(Core& rt, Tx&& tx) {
  rt.drain_requests(tx);
  rt.effects.merge(std::move(tx));
}

std::optional<el::tx::WindowRequest> take_window_request(Core& rt) {
  return std::exchange(rt.effects.window_request, std::nullopt);
}

namespace {

template <class T>
bool set_changed(Core& rt, T& field, const T& value) {
  if (field == value) return false;
  field = value;
  rt.dirty = true;
  return true;
}

}  // namespace

bool set_encode_srgb(Core& rt, bool on) {
  return set_changed(rt, rt.encode_srgb, on);
}

bool set_reduced_motion(Core& rt, bool on) {
  return set_changed(rt, rt.system_reduced_motion, on);
}

bool set_system_accent(Core& rt, const std::array<Color, 4>& accent) {
  return set_changed(rt, rt.accent, accent);
}

bool set_scroll_bar_style(Core& rt, const std::array<uint8_t, 3>& style) {
  return set_changed(rt, rt.scroll_bar_style, style);
}

void fit_content(Core& rt) {
  rt.window_fit.follows_content = true;
  rt.content_height = true;
}

void set_transparent(Core& rt, bool transparent) {
  rt.transparent = transparent;
}

void start_live(Core& rt, const LiveStart& start) {
  rt.interaction_log = start.interaction_log;
  rt.log.clear();
  window_shown(rt, false);
  rt.transparent = start.transparent;
  rt.paint_tags_on = false;
  rt.clock_start = std::chrono::steady_clock::now();
  rt.opens_links = start.opens_links;
}

}  // namespace quon::runtime::host
