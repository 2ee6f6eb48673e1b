// The paint build's frame set-up, node walk, scope stack and frame end.
#include "quon/runtime/paint/build.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <tuple>
#include <utility>

#include "base/fatal.h"
#include "base/saturating.h"
#include "quon/element/color.h"
#include "quon/instrument/budget.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/clips.h"
#include "quon/runtime/paint/hover.h"
#include "quon/runtime/paint/keep.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/reuse.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::paint {

namespace {

auto inh_fields(const Inh& i) {
  return std::tie(i.rounded_clip, i.outer_clip, i.snap, i.snap_origin, i.layer_position,
                  i.unsnapped, i.opacity, i.record_opacity, i.clip, i.fade_widths, i.fade_origins,
                  i.clip2, i.fade_widths2, i.fade_origins2, i.zoom_scale, i.zoom_source,
                  i.zoom_target, i.blur, i.offset, i.fit_shift, i.spring_index, i.hover_amount,
                  i.still_source, i.still_scale, i.still_target, i.turn_index, i.in_cache_layer,
                  i.in_replayed_cache_layer, i.scale_motion);
}
// A field added to the state is added to `inh_fields` too.
static_assert(sizeof(Inh) == 368);
// The clips and the snap have no padding: their bytes are their values.
static_assert(sizeof(RoundedClip) == 8 * sizeof(float) && sizeof(OuterClip) == 12 * sizeof(float) &&
              sizeof(pixel_snap::NodeSnap) == 20 * sizeof(float));

}  // namespace

bool same_bits(const Inh& a, const Inh& b) {
  return same_fields(inh_fields(a), inh_fields(b));
}

namespace {

float larger(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::max(a, b);
}
float smaller(float a, float b) {
  return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
}

// A presented node that needs its children painted inside its own scope.
bool scopes_children(const Core& rt, uint32_t index) {
  const Node& p = rt.nodes[index];
  if (rt.apply_state.summary.fading_groups_used && index < rt.paint_state.dimmed_marks.size() &&
      rt.paint_state.dimmed_marks[index])
    return true;
  if (p.cache_root) return true;
  if (clips::clips_children(p)) return true;
  if (p.visual && p.visual->group_opacity) return true;
  if (p.group_rest_running) return true;
  if (hover::loop_factor(rt, p)) return true;
  const quon::motion::Presented* pr = rt.scene.presented_record(p.id, p.scene_slot);
  if (!pr) return false;
  return (pr->opacity > 0 && pr->opacity < 1) || pr->blur > 0 || std::fabs(pr->rotation) > 1e-6f;
}

}  // namespace

Box cut(const Box& a, const Box& b) {
  return {larger(a.x0, b.x0), larger(a.y0, b.y0), smaller(a.x1, b.x1), smaller(a.y1, b.y1)};
}

uint32_t pinned_pages(std::span<const Instance> kept) {
  uint32_t set = 0;
  for (const Instance& in : kept) {
    if (in.kind() != kGlyph) continue;
    const uint32_t page = base::saturating_cast<uint32_t>(in.params[2]);
    set |= 1u << std::min(page, 31u);
  }
  return set;
}

bool PaintBuild::uses_paint_order() const {
  const auto& order = rt.child_order;
  if (order.empty()) return false;
  if (!rt.paint_state.travel_list.empty() || rt.paint_state.any_sticky || rt.paint_state.any_raised)
    return true;
  if (order.size() < 2) return false;
  for (size_t i = 0; i + 1 < order.size(); ++i) {
    const Node& next = rt.nodes[order[i + 1]];
    if (next.parent != order[i]) continue;
    if (scopes_children(rt, order[i])) return true;
  }
  return false;
}

bool PaintBuild::run() {
  // Timed only while the commit budget or the interaction tracker wants the paint phase's share.
  const instrument::PhaseTimer timer(instrument::kPaint);
  restore_srgb_ = theme::scope(rt.paint_state.srgb_blending);
  setup();
  if (!rt.nodes.empty()) walk();
  return frame_end();
}

void PaintBuild::setup() {
  Reuse& reuse = paint::own(rt).reuse;
  reuse.old_paint.swap(paint::own(rt).paint);
  reuse.old_hits.swap(paint::own(rt).hits);
  paint::own(rt).paint.clear();
  // Recording needs the table order, which this tells before the pre-passes when no group fades.
  ordered_ = !rt.apply_state.summary.fading_groups_used && uses_paint_order();
  // Sticky tracking starts off and turns on for good once some node is sticky or a kept entry
  // pins one: only then are the shifts recorded.
  if (!rt.paint_state.any_sticky)
    paint::own(rt).any_sticky =
        !rt.scroll_stage.sticky_headers.empty() ||
        !kept_nodes(
             rt, paint::own(rt).sticky_nodes, [](const Node& k) { return k.sticky.sticky(); },
             rt.paint_state.always_build)
             .empty();
  start_reuse();
  // Text flights keep no glyph records of their own yet, so no page is pinned for them; the
  // records a build copies keep their pages.
  rt.text->begin_frame_pinned(reusing_ ? reuse.pages : pinned_pages({}));
  paint::own(rt).spring_ids.clear();
  paint::own(rt).turns.clear();
  paint::own(rt).surface_draws.clear();
  paint::own(rt).material_draws.clear();
  paint::own(rt).hits.clear();
  paint::own(rt).interactive_regions.clear();
  paint::own(rt).drop_targets.clear();
  paint::own(rt).help.entries.clear();
  paint::own(rt).turned_rects.clear();
  paint::own(rt).input_rect.reset();
  paint::own(rt).painted_glyphs = 0;
  paint::own(rt).filtered_icons.clear();
  paint::own(rt).shown_pixels.clear();
  paint::own(rt).open_cache_layer.reset();
  video_signature = 0;
  paint::own(rt).video_running = false;
  if (rt.clock_start)
    paint::own(rt).video_clock.time = std::chrono::steady_clock::now();
  else
    paint::own(rt).video_clock.time = rt.now;

  const size_t n = rt.nodes.size();
  if (reusing_) {
    // The rows of copied subtrees stand as the last build left them; every visit resets its own.
    paint::own(rt).inh_table.resize(n);
    paint::own(rt).presented_rects.resize(n);
    paint::own(rt).presented_scales.resize(n, 1.0f);
    paint::own(rt).on_screen.resize(n, 0);
    paint::own(rt).placements.resize(n, Placement{kUnboundedBox, 0, 0});
    if (paint::own(rt).wants_paint_positions) paint::own(rt).paint_positions.resize(n, 0);
  } else {
    paint::own(rt).inh_table.assign(n, Inh{});
    paint::own(rt).presented_rects.assign(n, {});
    paint::own(rt).presented_scales.assign(n, 1.0f);
    paint::own(rt).on_screen.assign(n, 0);
    // Nodes the walk does not paint count as unseen.
    paint::own(rt).placements.assign(n, Placement{kUnboundedBox, 0, 0});
    if (paint::own(rt).wants_paint_positions) paint::own(rt).paint_positions.assign(n, 0);
  }
  paint::own(rt).dimmed_marks.assign(n, false);
  paint::own(rt).sticky_shifts.assign(n, 0.0f);
  if (rt.paint_state.any_sticky) {
    paint::own(rt).sticky_boxes.assign(n, place::StickyBox{});
  } else {
    paint::own(rt).sticky_boxes.clear();
  }
  paint::own(rt).growth_offsets.assign(n, 0.0f);
  paint::own(rt).growth_heights.assign(n, -1.0f);

  scopes = std::move(paint::own(rt).layer_stack);
  scopes.clear();
  cache_begin.reset();
  backdrop_blurs = 0;

  if (rt.apply_state.summary.fading_groups_used) hover_prepass();
  plan_cache_layers();
  collect_growth_rows();
  // A recording build chose it already.
  if (!recording_) choose_default_ring();
  paint::own(rt).glides.begin_frame({rt.viewport[0] * rt.scale, rt.viewport[1] * rt.scale}, rt.now);
}

void PaintBuild::walk() {
  const uint32_t n = uint32_t(rt.nodes.size());
  // After the pre-passes: a parent's dimmed mark is one of the reasons for the paint order.
  const bool ordered = ordered_ = uses_paint_order();
  if (ordered && rt.child_order.size() != n) {
    base::fatal("quon: the paint order does not list every node");
  }
  // A couple of visits ahead, as a visit's own work covers about one miss.
  constexpr uint32_t kAhead = 2;
  for (uint32_t i = 0; i < n;) {
    if (i + kAhead < n) prefetch_text(rt.nodes[ordered ? rt.child_order[i + kAhead] : i + kAhead]);
    i += visit(ordered ? rt.child_order[i] : i, i);
  }
  if (recording_) finish_runs(n);
}

bool PaintBuild::is_ancestor(uint32_t ancestor, uint32_t node) const {
  for (std::optional<uint32_t> p = rt.nodes[node].parent; p; p = rt.nodes[*p].parent) {
    if (*p == ancestor) return true;
  }
  return false;
}

void PaintBuild::open_scope(uint32_t owner, const Instance& begin) {
  scopes.push_back({owner, uint32_t(rt.paint_state.paint.size()),
                    uint32_t(rt.paint_state.surface_draws.size())});
  paint::own(rt).paint.push_back(begin);
}

void PaintBuild::close_scope() {
  const LayerScope s = scopes.back();
  scopes.pop_back();
  if (cache_begin && *cache_begin == s.begin) {
    finish_cache_layer(s);
    cache_begin.reset();
    return;
  }
  const size_t before = rt.paint_state.paint.size();
  end_layer(paint::own(rt).paint, paint::own(rt).surface_draws, paint::own(rt).spring_ids, s.begin,
            s.surfaces);
  if (recording_ && rt.paint_state.paint.size() != before + 1) {
    // The scope folded into its one record: the runs closed inside it no longer match the list.
    std::vector<SubtreeRun>& runs = paint::own(rt).reuse.runs;
    while (!finished_.empty() && runs[finished_.back()].first > s.begin) {
      runs[finished_.back()].reusable = false;
      finished_.pop_back();
    }
  }
}

void PaintBuild::close_scopes_outside(uint32_t node) {
  while (!scopes.empty() && !is_ancestor(uint32_t(scopes.back().owner), node))
    close_scope();
}

uint32_t PaintBuild::visit(uint32_t node, uint32_t position) {
  const Node& n = rt.nodes[node];
  if (paint::own(rt).wants_paint_positions) paint::own(rt).paint_positions[node] = position;
  const bool travelling =
      !rt.paint_state.travel_list.empty() &&
      std::any_of(rt.paint_state.travel_list.begin(), rt.paint_state.travel_list.end(),
                  [&](const auto& t) { return t.first == n.id; });
  if (travelling || n.raised) {
    while (!scopes.empty())
      close_scope();
  }
  if (recording_) finish_runs(node);
  close_scopes_outside(node);
  if (reusing_) {
    if (const uint32_t copied = reuse_subtree(node)) return copied;
    paint::own(rt).presented_rects[node] = {};
    paint::own(rt).presented_scales[node] = 1.0f;
    paint::own(rt).on_screen[node] = 0;
    paint::own(rt).placements[node] = Placement{kUnboundedBox, 0, 0};
  }

  const Inh& parent = n.parent ? rt.paint_state.inh_table[*n.parent] : Inh{};
  const quon::motion::Presented* pr = rt.scene.presented_record(n.id, n.scene_slot);
  if (recording_) {
    // A node the scene does not present is walked every build.
    open_.push_back({.node = node,
                     .first = uint32_t(rt.paint_state.paint.size()),
                     .first_hit = uint32_t(rt.paint_state.hits.size()),
                     .glyphs = rt.paint_state.painted_glyphs,
                     .reusable = pr != nullptr});
  }
  if (!pr) {
    // The children of an unpresented node keep their ancestors' clip, opacity and offsets.
    if (reusing_)
      paint::own(rt).reuse.inh_same[node] = same_bits(paint::own(rt).inh_table[node], parent);
    paint::own(rt).inh_table[node] = parent;
    return 1;
  }
  // Whether this visit asks for another frame is told apart from the earlier visits' asking.
  const bool another = recording_ && std::exchange(paint::own(rt).another_frame, false);
  std::optional<SideMarks> marks;
  if (recording_) marks = side_marks();
  keeps_state_ = false;

  Visit v;
  v.node = node;
  v.position = position;
  v.travelling = travelling;
  v.pr = pr;
  v.inh = parent;
  v.first_record = uint32_t(rt.paint_state.paint.size());
  v.first_surface = uint32_t(rt.paint_state.surface_draws.size());
  v.inh.offset[0] += rt.paint_state.growth_offsets[node];
  v.inh.snap_origin[1] += rt.paint_state.growth_offsets[node];

  anchored_placement(v);
  sticky_shift(v);
  lift_or_travel(v);
  v.clip.clip = v.inh.clip2;
  v.clip.fade_widths = v.inh.fade_widths2;
  v.clip.fade_edges = v.inh.fade_origins2;
  if (v.inh.rounded_clip) {
    v.clip.rounded_pending = true;
    v.clip.rounded_rect = v.inh.rounded_clip->rect;
    v.clip.rounded_radii = v.inh.rounded_clip->radii;
  }
  spring_and_opacity(v);
  place(v);
  cache_root(v);
  clip_and_layers(v);
  v.own_records = uint32_t(rt.paint_state.paint.size());
  v.own_surfaces = uint32_t(rt.paint_state.surface_draws.size());
  caret_and_video(v);
  box(v);
  content(v);
  repack_fades(v);
  cut_overflowing_text(v);
  assign_spring_ids(v);
  hand_down_edges(v);
  hand_down(v);
  input_records(v);
  if (recording_) {
    if (!kept_to_itself(v, *marks, open_.back().pages)) open_.back().reusable = false;
    paint::own(rt).another_frame = paint::own(rt).another_frame || another;
    paint::own(rt).reuse.presented[node] = *pr;
    paint::own(rt).reuse.hover[node] = hover::follows_pointer(n)
                                           ? hover::amount(rt, n, 0)
                                           : std::numeric_limits<float>::quiet_NaN();
  }
  return 1;
}

void PaintBuild::spring_and_opacity(Visit& v) {
  v.spring_index = v.inh.spring_index;
  const Node& n = rt.nodes[v.node];
  const quon::motion::Presented* pr = v.pr;
  opacity::Inputs in;
  in.presented = pr ? pr->opacity : 1;
  in.group = hover::group_pair(rt, n);
  const float parent_hover = v.inh.hover_amount;
  in.parent_hover = in.group ? hover::group_hover(rt, n, parent_hover) : parent_hover;
  in.loop = hover::loop_factor(rt, n);
  in.inherited = v.inh.opacity;
  v.opacity = opacity::values(in);
  v.blur = pr ? pr->blur : 0;
  v.inh.opacity = v.opacity.node;
  v.inh.hover_amount = hover::amount(rt, n, parent_hover);
}

bool PaintBuild::next_is_child(const Visit& v) const {
  const uint32_t next = v.position + 1;
  if (next >= rt.nodes.size()) return false;
  const uint32_t node = ordered_ ? rt.child_order[next] : next;
  return rt.nodes[node].parent == v.node;
}

void PaintBuild::assign_spring_ids(Visit& v) {
  if (!rt.paint_state.gpu_springs) return;
  if (rt.paint_state.spring_ids.size() < rt.paint_state.paint.size())
    paint::own(rt).spring_ids.resize(paint::own(rt).paint.size(), v.spring_index);
}

void PaintBuild::hand_down(Visit& v) {
  Inh& out = paint::own(rt).inh_table[v.node];
  // A reusing build keeps the last build's row to tell whether the children get what they got;
  // a build that does not reuse makes no copy.
  std::optional<Inh> last;
  if (reusing_) last = out;
  out = v.inh;
  out.clip = cut(v.inh.clip, v.clip.clip);
  out.clip2 = v.clip.clip;
  out.fade_widths2 = v.clip.fade_widths;
  out.fade_origins2 = v.clip.fade_edges;
  out.spring_index = v.spring_index;
  if (v.clip.rounded_pending) {
    out.rounded_clip = RoundedClip{v.clip.rounded_rect, v.clip.rounded_radii};
  } else {
    out.rounded_clip.reset();
  }
  if (out.turn_index != 0) out.unsnapped = true;
  if (v.fit) {
    // The children are laid out at the node's size and scaled by the fit ratio about its origin.
    out.clip = cut(cut(v.inh.clip, v.painted), cut(v.clip.clip, v.painted));
    out.outer_clip = v.fit_received;
    out.snap.reset();
    out.layer_position = 0;
    out.scale_motion = ScaleMotion::Fixed;
    const float r = v.fit->ratio;
    const std::array<float, 2> before = out.offset;  // y, x
    out.offset[1] = v.fit->offset[0] / r + (v.fit_origin[0] - v.fit_position[0]);
    out.offset[0] = out.offset[0] + v.fit->offset[1] / r + (v.fit_origin[1] - v.fit_position[1]) -
                    v.placed_offset_y;
    out.fit_shift = {out.offset[1] - before[1], out.offset[0] - before[0]};
    out.zoom_scale = r;
    out.zoom_source = out.zoom_target = v.fit_origin;
  }
  if (v.turned) {
    if (rt.paint_state.turned_rects.empty())
      paint::own(rt).turned_rects.assign(rt.nodes.size(), {Box{0, 0, 0, 0}, kUnboundedBox});
    const float s = rt.scale;
    paint::own(rt).turned_rects[v.node] = {
        Box{v.painted.x0 / s, v.painted.y0 / s, v.painted.x1 / s, v.painted.y1 / s}, out.clip};
  }
  if (last) paint::own(rt).reuse.inh_same[v.node] = same_bits(*last, out);
}

bool PaintBuild::frame_end() {
  while (!scopes.empty())
    close_scope();
  Reuse& reuse = paint::own(rt).reuse;
  reuse.recorded = recording_;
  if (recording_) reuse.pages = rt.nodes.empty() ? 0 : reuse.runs[0].pages;
  reuse.old_paint.clear();
  reuse.old_hits.clear();
  const size_t actions_before = rt.input_state.actions.size();
  hover_at_frame_time();
  help();
  paint::own(rt).layer_stack = std::move(scopes);
  paint::own(rt).painted = true;
  unseen_presence();
  list_build_ids(rt, paint::own(rt).always_build, paint::own(rt).ids_read);
  paint::own(rt).built_tables = {rt.apply_state.commit_count, rt.generation};
  if (video_signature != rt.paint_state.video_signature) {
    paint::own(rt).video_signature = video_signature;
    paint::own(rt).another_frame = true;
    paint::own(rt).video_running = true;
  }
  if (rt.paint_state.gpu_springs &&
      rt.paint_state.spring_ids.size() < rt.paint_state.paint.size()) {
    paint::own(rt).spring_ids.resize(paint::own(rt).paint.size(), 0);
  }
  const bool hover_changed = settle_hover();
  reuse.list_size = rt.paint_state.paint.size();
  reuse.hit_count = rt.paint_state.hits.size();
  theme::scope(restore_srgb_);
  return rt.input_state.actions.size() > actions_before || hover_changed;
}

bool build(Core& rt) {
  ++paint::own(rt).paint_builds;
  paint::PaintBuild build(rt);
  const bool again = build.run_reusing();
  paint::own(rt).built_stamp = paint::input_stamp(rt);
  return again;
}

}  // namespace quon::runtime::paint
