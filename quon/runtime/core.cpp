// The runtime record's construction, live subscription and turned hit test.
#include "quon/runtime/core.h"
#include "quon/runtime/apply/pass.h"

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/media/headless_clock.h"

namespace quon::runtime {

namespace {

std::unique_ptr<text::TextSystem> builtin_text() {
  return std::make_unique<text::TextSystem>(std::span<const text::FontFile>{}, "Inter", "Inter");
}

}  // namespace

Core::Core(bool dark, float width, float height, float scale)
    : Core(builtin_text(), dark, width, height, scale) {}

Core::Core(std::unique_ptr<text::TextSystem> text_system, bool dark_theme, float width,
           float height, float pixel_scale)
    : text(std::move(text_system)) {
  scene.set_pixel_scale(pixel_scale);
  tooling::recorder_headless_reset();
  media::headless_video_clock() = 0;
  wake = live::Wake::make([] {});
  alive = std::make_shared<const int>(0);
  inbox = std::make_shared<std::vector<DragEnd>>();
  dark = dark_theme;
  viewport = {width, height};
  scale = pixel_scale;
}

Core::~Core() = default;

void Core::subscribe_live(std::function<void()> callback) {
  for (auto& s : subscriptions)
    s->active.store(false);
  subscriptions.clear();
  wake = live::Wake::make(std::move(callback));
  wake->visible(visible);
  sync_live_bindings();
}

void Core::sync_live_bindings() {
  apply::sync_live(*this);
}

bool Core::hit_contains_turned(NodeId id, const Box& rect, float x, float y) const {
  return turn::hit_contains_turned(turns, placements, paint_index, scale, id, rect, x, y);
}

bool Core::inside_clip(uint32_t index, float x, float y) const {
  if (index >= placements.size()) return false;
  const Box& c = placements[index].clip;
  const Box clip{c.x0 / scale, c.y0 / scale, c.x1 / scale, c.y1 / scale};
  if (turns.empty() || index >= nodes.size())
    return x >= clip.x0 && y >= clip.y0 && x < clip.x1 && y < clip.y1;
  return hit_contains_turned(nodes[index].id, clip, x, y);
}

Cx Core::make_cx() const {
  Cx cx;
  cx.tracked_caret = tracked_caret;
  cx.scale = scale;
  cx.dark = dark;
  cx.seen_rects = seen_rects;
  cx.selection_boxes = selection_boxes;
  cx.accent = accent;
  cx.titlebar_inset = titlebar_inset;
  cx.time_scale = time_scale;
  cx.scroll_bar_style = scroll_bar_style;
  cx.system_reduced_motion = system_reduced_motion;
  cx.reduced_motion = system_reduced_motion;
  return cx;
}

void Core::take_cx(Cx& cx) {
  if (cx.reduced_motion != reduced_motion) {
    reduced_motion = cx.reduced_motion;
    scene.set_reduced_motion(reduced_motion);
  }
  time_scale = cx.time_scale;
  requested = cx.requested;
}

}  // namespace quon::runtime
