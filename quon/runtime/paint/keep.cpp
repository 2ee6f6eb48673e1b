// The stamp of the paint build's inputs outside the node table.
#include "quon/runtime/paint/keep.h"

#include <bit>
#include <optional>
#include <string>

#include "base/fx_hash.h"
#include "quon/media/pixels.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/text/atlas.h"

namespace quon::runtime::paint {

namespace {

void add_f64(base::FxHasher& h, double v) {
  h.add(std::bit_cast<uint64_t>(v));
}

void add_text(base::FxHasher& h, const std::optional<std::string>& s) {
  h.add(s.has_value());
  if (s) h.add_bytes(*s);
}

template <typename T>
void add_index(base::FxHasher& h, const std::optional<T>& v) {
  h.add(v ? uint64_t(*v) + 1 : 0);
}

}  // namespace

uint64_t input_stamp(const Core& rt) {
  base::FxHasher h;
  // The table's identity, and the text layout cache's generation, which each commit advances.
  h.add(rt.generation);
  h.add(rt.apply_state.commit_count);
  h.add(rt.nodes.size());
  h.add(rt.child_order.size());
  h.add(rt.text->generation());
  h.add(outer_stamp(rt));
  return h.finish();
}

uint64_t outer_stamp(const Core& rt) {
  base::FxHasher h;
  h.add(node_stamp(rt));
  h.add(pointer_stamp(rt));
  return h.finish();
}

uint64_t pointer_stamp(const Core& rt) {
  base::FxHasher h;
  const host::HostState& hs = rt.host_state;
  add_text(h, hs.pointer_key);
  add_index(h, hs.hovered_link);

  const input::InputState& in = rt.input_state;
  h.add(in.pointer.inside);
  h.add_f32(in.pointer.x);
  h.add_f32(in.pointer.y);
  h.add(in.pointer.press_over);
  h.add(in.pointer.selection_drag);
  add_text(h, in.pointer.press_key);
  add_text(h, in.pointer.secondary_key);
  add_text(h, in.pointer.hover_key);
  h.add(in.pointer.hovered.size());
  for (const std::string& k : in.pointer.hovered)
    h.add_bytes(k);
  h.add(in.hovered_keys.size());
  for (const std::string& k : in.hovered_keys)
    h.add_bytes(k);

  const HelpState& help = rt.paint_state.help;
  h.add(help.target);
  h.add(help.link);
  h.add_bytes(help.key);
  add_f64(h, help.since);
  h.add(help.shown.has_value());
  h.add(help.dismissed);
  h.add(help.native);
  return h.finish();
}

uint64_t node_stamp(const Core& rt) {
  base::FxHasher h;
  // The window.
  h.add(rt.dark);
  h.add_f32(rt.scale);
  h.add_f32(rt.viewport[0]);
  h.add_f32(rt.viewport[1]);
  h.add_f32(rt.time_scale);
  h.add(uint64_t(reinterpret_cast<uintptr_t>(rt.images.get())));

  const host::HostState& hs = rt.host_state;
  h.add(hs.visible);
  h.add(hs.reduced_motion);
  h.add(hs.glyph_switch);
  h.add(hs.popup_open);
  h.add_f32(hs.titlebar_inset);
  for (const Color& c : hs.accent) {
    h.add_f32(c.r);
    h.add_f32(c.g);
    h.add_f32(c.b);
    h.add_f32(c.a);
  }
  h.add(uint8_t(hs.scroll_bar_style.overlay));
  h.add(uint8_t(hs.scroll_bar_style.paging));
  h.add(uint8_t(hs.scroll_bar_style.show));

  const input::InputState& in = rt.input_state;
  add_text(h, in.focus);
  h.add(in.focus_visible);
  h.add(in.hover_focus);
  add_index(h, in.focused_link);

  const PaintState& ps = rt.paint_state;
  h.add(ps.srgb_blending);
  h.add(ps.gpu_springs);
  h.add(ps.materials_native);
  h.add(ps.wants_paint_positions);
  h.add(ps.any_sticky);
  h.add(ps.any_raised);
  h.add(ps.reset_settle);
  add_f64(h, ps.help_delay);
  h.add(ps.travel_list.size());
  for (const auto& [id, f] : ps.travel_list) {
    h.add(id);
    for (float v : f)
      h.add_f32(v);
  }
  h.add(ps.selection_ranges.size());
  for (const auto& [id, range] : ps.selection_ranges) {
    h.add(id);
    h.add(range.first);
    h.add(range.second);
  }
  h.add(selection::links::states_stamp(rt));
  // Maps: an order-free sum of their entries.
  uint64_t lines = 0;
  for (const auto& [key, x] : ps.line_scrolls) {
    base::FxHasher e;
    e.add_bytes(key);
    e.add_f32(x);
    lines += e.finish();
  }
  h.add(ps.line_scrolls.size());
  h.add(lines);
  h.add(rt.scroll_stage.sticky_headers.size());
  for (const auto& [path, inset] : rt.scroll_stage.sticky_headers) {
    h.add_bytes(path);
    h.add_f32(inset);
  }
  h.add(ps.unseen_presence.size());
  // A shown pixel source that moved on since the list was built: its current version differs
  // from the one drawn.
  for (const auto& [pixels, drawn] : ps.shown_pixels)
    h.add(media::signature(pixels).second - drawn);
  // The cached layers the renderer still holds, and the glyph atlas's pages.
  uint64_t held = 0;
  for (const auto& [id, version] : ps.retained_layers)
    held += base::fx_hash(id, version);
  h.add(ps.retained_layers.size());
  h.add(held);
  const text::Atlas& atlas = rt.text->atlas();
  uint64_t recorded = 0;
  for (const auto& [key, version] : atlas.retained_layers)
    recorded += base::fx_hash(key, version);
  h.add(atlas.retained_layers.size());
  h.add(recorded);
  h.add(atlas.page_count());

  uint64_t scrolls = 0;
  for (const auto& [id, s] : rt.scroll_stage.scrolls) {
    base::FxHasher e;
    e.add(id);
    add_f64(e, s.offset_x);
    add_f64(e, s.offset_y);
    add_f64(e, s.max_x);
    add_f64(e, s.max_y);
    e.add(s.tail_aligned);
    e.add_f32(s.slack.amount());
    scrolls += e.finish();
  }
  h.add(rt.scroll_stage.scrolls.size());
  h.add(scrolls);

  const settle::SettleState& ss = rt.settle_state;
  h.add(ss.encode_srgb);
  h.add(ss.cut_unseen_exits);
  h.add(ss.text_flights.size());
  h.add(ss.flying.size());
  h.add(ss.loops.size());
  h.add(rt.scroll_stage.growth.size());
  h.add(uint64_t(reinterpret_cast<uintptr_t>(ss.image_atlas.get())));
  return h.finish();
}

}  // namespace quon::runtime::paint
