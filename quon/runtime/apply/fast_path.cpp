// The unchanged-node fast path: a node that sits where it sat, looks as it looked and that
// nothing moves skips its per-node step. Every test is exact; a node that fails one is processed
// in full, which is always correct, only slower.
#include <algorithm>

#include "quon/runtime/apply/pass.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::apply {

namespace {

template <class T>
bool same_owned(const T* a, const T* b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

bool same_curve(const std::optional<quon::motion::Anim>& a,
                const std::optional<quon::motion::Anim>& b) {
  if (!a || !b) return !a && !b;
  return a->velocity.kind == b->velocity.kind && a->velocity.value == b->velocity.value &&
         a->curve == b->curve && a->token == b->token && a->delay == b->delay &&
         a->blend == b->blend;
}

bool same_cold_visual(const VisualCold* a, const VisualCold* b) {
  if (a == b) return true;
  if (!a || !b) return false;
  // Parts that cannot be compared by value count as changed when either side has one.
  if (a->native_surface || b->native_surface || a->pixels || b->pixels) return false;
  return a->shadows == b->shadows && same_owned(a->gradient.get(), b->gradient.get()) &&
         same_owned(a->gradient_stops.get(), b->gradient_stops.get()) &&
         same_owned(a->shape.get(), b->shape.get()) && a->clip == b->clip && a->icon == b->icon &&
         a->border_color_alt == b->border_color_alt && a->dash == b->dash &&
         a->clip_fade == b->clip_fade && a->outline == b->outline &&
         a->group_opacity == b->group_opacity && a->backdrop_blur == b->backdrop_blur &&
         a->enter_delay == b->enter_delay && a->fit == b->fit && a->offset == b->offset &&
         a->rotation == b->rotation && a->blur == b->blur && a->press_fill == b->press_fill &&
         same_curve(a->offset_curve, b->offset_curve) &&
         same_curve(a->scale_curve, b->scale_curve) &&
         same_curve(a->rotation_curve, b->rotation_curve) &&
         same_curve(a->blur_curve, b->blur_curve);
}

bool plain_cold(const commit::NodeCold& c) {
  return !c.match_id.id && !c.looping && c.bindings.empty() && !c.transition && !c.opacity_curve;
}

}  // namespace

bool same_visual(const Node& a, const Node& b) {
  // Exact float comparison: a NaN never equals anything, so such a node is always processed.
  return a.fill == b.fill && a.border_color == b.border_color && a.hover_fill == b.hover_fill &&
         a.radii == b.radii && a.border_width == b.border_width && a.opacity == b.opacity &&
         a.ride_trailing == b.ride_trailing &&
         same_cold_visual(a.visual ? a.visual.get() : nullptr, b.visual ? b.visual.get() : nullptr);
}

std::optional<uint32_t> Pass::find_old(NodeId id) {
  const std::vector<Node>& old = rt_.nodes;
  if (cursor_ < old.size() && old[cursor_].id == id) return cursor_++;
  if (cursor_ > 0 && cursor_ <= old.size() && old[cursor_ - 1].id == id) return cursor_ - 1;
  const auto found = old_index_of(id);
  if (found) cursor_ = *found + 1;
  return found;
}

bool Pass::fast_path_open() const {
  return fast_ok_ && scratch_.shift_marks.empty() && scratch_.first_row.empty();
}

bool Pass::unchanged(uint32_t index, std::optional<uint32_t> old_index) const {
  if (!old_index) return false;
  const Node& n = fresh_[index];
  const Node& o = rt_.nodes[*old_index];
  if (o.moved_out != 0 || n.placed != o.placed || o.scale_active != 0 ||
      o.group_rest_running != 0 || n.zoom != 1.0f)
    return false;
  const std::optional<NodeId> parent =
      n.parent ? std::optional(fresh_[*n.parent].id) : std::nullopt;
  const std::optional<NodeId> old_parent =
      o.parent ? std::optional(rt_.nodes[*o.parent].id) : std::nullopt;
  if (parent != old_parent) return false;
  if (live_rows(parent_list(fresh_, n))) return false;
  if (!plain_cold(commit::NodeCold::of(n.cold)) || !plain_cold(commit::NodeCold::of(o.cold)))
    return false;
  if (on_arrivals(n.id) || image_changed(n.id) || !reveal_settled(n)) return false;
  if (!same_visual(n, o)) return false;
  const std::optional<Color> color = n.text ? std::optional(n.text->color) : std::nullopt;
  const std::optional<Color> old_color = o.text ? std::optional(o.text->color) : std::nullopt;
  if (color != old_color) return false;
  // Rows of growing stacks may be taken up by a reorder jump.
  if (n.parent && rt_.scroll_stage.stacks.contains(fresh_[*n.parent].id)) return false;
  return rt_.scene.rests_at(n.id, scene_frame(fresh_, index), n.scene_slot);
}

}  // namespace quon::runtime::apply
