// The least behaviour of the runtime entries the window host calls.
#include "quon/window/host_runtime.h"

#include <algorithm>
#include <cmath>

#include "quon/render/image_store.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_api.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/window/input_time.h"

namespace quon::window {

void HostRuntime::frame(std::optional<double> t) {
  if (t) now = *t;
  turn(t);
  ++frames;
  last_frame_time = now;
  for (auto& a : actions)
    delivered.push_back(std::move(a));
  actions.clear();
  dirty = false;
  relayout = false;
  full_repaint = false;
  std::erase_if(wake_times, [&](double w) { return w <= now; });
  if (extra_wake && *extra_wake <= now) extra_wake.reset();
}

bool HostRuntime::needs_frame() const {
  return !actions.empty() || dirty || relayout || pending_requests > 0;
}

runtime::host::RedrawDemand HostRuntime::redraw_demand() const {
  using runtime::host::RedrawDemand;
  if (needs_frame()) return RedrawDemand::Now;
  return in_motion() || earliest_wake() ? RedrawDemand::Soon : RedrawDemand::Idle;
}

bool HostRuntime::resize(float width, float height, float s) {
  if (viewport_set && frame_at_rest) {
    const float guard = guarded_height.value_or(view[1]);
    if (std::fabs(height - guard) > 0.5f) {
      guarded_height.reset();
      relayout = true;
    }
  }
  return set_viewport(width, height, s);
}

bool HostRuntime::set_viewport(float width, float height, float s) {
  const bool changed = !viewport_set || view[0] != width || view[1] != height || scale != s;
  view = {width, height};
  scale = s;
  viewport_set = true;
  if (changed) {
    viewport_relayout = false;
    relayout = true;
    dirty = true;
  }
  return changed;
}

std::array<float, 4> HostRuntime::clear_color() const {
  if (transparent) return {0, 0, 0, 0};
  return root_fill.value_or(std::array<float, 4>{0, 0, 0, 1});
}

std::optional<double> HostRuntime::earliest_wake() const {
  std::optional<double> w;
  if (!wake_times.empty()) w = wake_times.front();
  if (extra_wake && (!w || *extra_wake < *w)) w = extra_wake;
  return w;
}

bool HostRuntime::poll_wakes() {
  const auto before = wake_times.size();
  std::erase_if(wake_times, [&](double w) { return w <= now; });
  return wake_times.size() != before;
}

bool HostRuntime::in_flight() const {
  if (in_motion() || !actions.empty()) return true;
  HostRuntime& self = const_cast<HostRuntime&>(*this);
  for (const auto& page : self.images().pages)
    if (page && page->dirty) return true;
  text::Atlas& atlas = self.glyphs();
  if (atlas.primary.dirty) return true;
  for (const auto& page : atlas.pages)
    if (page.dirty) return true;
  return false;
}

bool HostRuntime::key_input(uint64_t word, std::optional<keys::KeyInput> key,
                            std::optional<char32_t> base) {
  queue({.kind = InputRecord::Kind::Key, .word = word, .key = std::move(key), .base = base});
  return true;
}

void HostRuntime::push_key_event(keys::KeyInput key) {
  queue({.kind = InputRecord::Kind::KeyEvent, .key = std::move(key)});
}

bool HostRuntime::modifiers_changed(uint64_t word) {
  queue({.kind = InputRecord::Kind::Modifiers, .word = word});
  return true;
}

void HostRuntime::queue(InputRecord record) {
  if (!record.time) record.time = input_time::current();
  actions.push_back(std::move(record));
  dirty = true;
}

void HostRuntime::set_window_active(bool active) {
  window_active = active;
}

bool HostRuntime::set_scroll_origin(float x, float y) {
  const std::pair<float, float> o{x, y};
  if (scroll_origin == o) return false;
  scroll_origin = o;
  dirty = true;
  return true;
}

std::optional<std::string> HostRuntime::take_title() {
  if (!title_changed) return std::nullopt;
  title_changed = false;
  return title;
}

CoreRuntime::CoreRuntime(runtime::Core& core) : core_(core) {
  // The runtime places its images through a store over the pages this host uploads.
  if (!core_.settle_state.image_atlas) {
    auto store = std::make_shared<render::ImageStore>(core_.images);
    auto pages = store->pages();
    runtime::host::use_image_store(core_, std::move(store), std::move(pages));
  }
}

void CoreRuntime::turn(std::optional<double>) {
  namespace rh = runtime::host;
  rh::take_view(core_, {view, scale, dark, materials_active});
  const double step = last_turn_ && now > *last_turn_ ? now - *last_turn_ : 0.0;
  last_turn_ = now;
  // The record's own turn commits what is dirty and, in motion, advances it to this frame's
  // time; either builds the paint list once, in the record.
  if (step > 0 && in_motion())
    rh::step_motion(core_, dirty, relayout, now, step);
  else
    rh::commit_changes(core_, dirty, relayout, now);
  material_draws = material_draws_in_points(core_.paint_state.material_draws, scale);
}

std::span<const runtime::paint::Instance> CoreRuntime::paint_list() const {
  return core_.paint_state.paint;
}

std::vector<platform::MaterialDraw> material_draws_in_points(
    std::span<const runtime::paint::MaterialDraw> draws, float scale) {
  std::vector<platform::MaterialDraw> out;
  out.reserve(draws.size());
  const float s = scale > 0 ? scale : 1;
  for (const runtime::paint::MaterialDraw& d : draws)
    out.push_back(
        {d.rect[0] / s, d.rect[1] / s, d.rect[2] / s, d.rect[3] / s, d.radius / s, d.kind});
  return out;
}

bool CoreRuntime::in_motion() const {
  return HostRuntime::in_motion() || core_.turn_state.frame_wanted ||
         runtime::motion_pending(core_);
}

bool CoreRuntime::needs_frame() const {
  return HostRuntime::needs_frame() || runtime::host::needs_frame(core_);
}

runtime::host::RedrawDemand CoreRuntime::redraw_demand() const {
  using runtime::host::RedrawDemand;
  // A wake still ahead asks for no frame: the host paces by the earliest wake instead.
  if (HostRuntime::needs_frame()) return RedrawDemand::Now;
  return std::max(motion_running ? RedrawDemand::Soon : RedrawDemand::Idle,
                  runtime::host::redraw_demand(core_));
}

bool CoreRuntime::resize(float width, float height, float s) {
  const bool queued = HostRuntime::resize(width, height, s);
  return runtime::host::resize(core_, width, height, s) || queued;
}

bool CoreRuntime::set_viewport(float width, float height, float s) {
  const bool queued = HostRuntime::set_viewport(width, height, s);
  return runtime::host::set_viewport(core_, width, height, s) || queued;
}

std::optional<double> CoreRuntime::earliest_wake() const {
  std::optional<double> w = HostRuntime::earliest_wake();
  if (!core_.turn_state.wake_times.empty() && (!w || core_.turn_state.wake_times.front() < *w))
    w = core_.turn_state.wake_times.front();
  return w;
}

bool CoreRuntime::poll_wakes() {
  const bool queued = HostRuntime::poll_wakes();
  return runtime::host::poll_wakes_at(core_, now) || queued;
}

std::optional<std::string> CoreRuntime::take_title() {
  if (auto asked = runtime::host::take_title(core_)) {
    title = std::move(*asked);
    title_changed = true;
  }
  return HostRuntime::take_title();
}

text::Atlas& CoreRuntime::glyphs() {
  return core_.text->atlas();
}

media::ImageAtlas& CoreRuntime::images() {
  return core_.images ? *core_.images : no_images_;
}

}  // namespace quon::window
