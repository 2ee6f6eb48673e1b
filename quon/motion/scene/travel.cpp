// Layout animation and travel paths: exact edge sampling with velocities, new resting frames
// animated per axis or per edge, and travels in world space handed over without a jump.
#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "quon/motion/scene/scene.h"

namespace quon::motion {
namespace {

bool is_instant_anim(const Anim& a) {
  return a.velocity.kind == StartVelocity::Kind::Inherit && a.velocity.value == 0.0f &&
         a.curve.kind() == Curve::Kind::Instant && a.token == 0 && a.delay == 0.0f &&
         a.blend == Blend::Auto;
}

std::array<float, 4> edges_of(const Rect& r) {
  return {r.x, r.y, r.x + r.w, r.y + r.h};
}

}  // namespace

LayoutAnim LayoutAnim::spring(float duration, float bounce) {
  LayoutAnim a;
  a.horizontal.curve = Curve::spring(Spring::make(duration, bounce));
  a.vertical = a.horizontal;
  return a;
}

bool LayoutAnim::is_instant() const {
  return is_instant_anim(horizontal) && is_instant_anim(vertical) && !edges && !travel;
}

LayoutAnim LayoutAnim::width_leads() const {
  LayoutAnim out = *this;
  if (horizontal.curve.kind() == Curve::Kind::Spring) {
    const Spring s = horizontal.curve.as_spring();
    out.horizontal.curve = Curve::spring(Spring::make(s.duration * 0.78f, s.bounce));
  }
  return out;
}

Pair Scene::ancestor_rest_sum(uint32_t slot) const {
  Pair sum{0, 0};
  for (uint32_t a = nodes_[slot].parent; a != kNone; a = nodes_[a].parent) {
    sum[0] += nodes_[a].rest.x;
    sum[1] += nodes_[a].rest.y;
  }
  return sum;
}

Edges Scene::frame_edges(uint32_t slot) const {
  const Node& n = nodes_[slot];
  Edges e;
  const SlotRef& r = n.slots[prop::FRAME];
  float v[4], dv[4];
  if (r.set != 0 && store_.lane_count(r.track) == 4 &&
      store_.sample_track(r.track, r.generation, v, dv)) {
    e = {v[0], dv[0], v[1], dv[1], v[2], dv[2], v[3], dv[3]};
  } else {
    e = {n.rest.x, 0, n.rest.y, 0, n.rest.x + n.rest.w, 0, n.rest.y + n.rest.h, 0};
  }
  if (n.parent == kNone) return e;
  const auto o = origin_of(n.parent);
  e.left += o[0];
  e.right += o[0];
  e.v_left += o[1];
  e.v_right += o[1];
  e.top += o[2];
  e.bottom += o[2];
  e.v_top += o[3];
  e.v_bottom += o[3];
  if (n.ride_trailing) {
    const Pair shift = trailing_shift(slot);
    e.left += shift[0];
    e.right += shift[0];
    e.v_left += shift[1];
    e.v_right += shift[1];
  }
  return e;
}

std::array<float, 4> Scene::origin_of(uint32_t slot) const {
  const Node& n = nodes_[slot];
  const Edges e = n.path ? path_edges(slot, *n.path, ancestor_rest_sum(slot)) : frame_edges(slot);
  float x = e.left, vx = e.v_left, y = e.top, vy = e.v_top;
  TrackSample s;
  const SlotRef& off = n.slots[prop::OFFSET];
  if (off.set != 0 && store_.sample_track(off.track, off.generation, s.values, s.velocities)) {
    x += s.values[0];
    vx += s.velocities[0];
    y += s.values[1];
    vy += s.velocities[1];
  }
  if (!store_.reduced_motion()) {
    float p = 1.0f, dp = 0.0f;
    const SlotRef& pr = n.slots[prop::PRESENCE];
    if (pr.set != 0 && store_.sample_track(pr.track, pr.generation, s.values, s.velocities)) {
      p = s.values[0];
      dp = s.velocities[0];
    }
    const float q = 1.0f - p;
    const Pose& h = n.hidden;
    const Pose& sh = n.shown;
    const float w = e.right - e.left, dw = e.v_right - e.v_left;
    const float hh = e.bottom - e.top, dh = e.v_bottom - e.v_top;
    const float fx = q * h.fraction_x + p * sh.fraction_x;
    const float fy = q * h.fraction_y + p * sh.fraction_y;
    x += q * h.offset_x + p * sh.offset_x + w * fx;
    vx += dp * (sh.offset_x - h.offset_x) + dw * fx + w * dp * (sh.fraction_x - h.fraction_x);
    y += q * h.offset_y + p * sh.offset_y + hh * fy;
    vy += dp * (sh.offset_y - h.offset_y) + dh * fy + hh * dp * (sh.fraction_y - h.fraction_y);
  }
  return {x, vx, y, vy};
}

Edges Scene::world_edges(uint32_t slot) const {
  const Node& n = nodes_[slot];
  if (n.path) return path_edges(slot, *n.path, ancestor_rest_sum(slot));
  return frame_edges(slot);
}

Edges Scene::path_edges(uint32_t slot, const TravelPath& path, Pair a) const {
  const Node& n = nodes_[slot];
  float px = 1, py = 1, dpx = 0, dpy = 0;
  TrackSample s;
  const SlotRef& tr = n.slots[prop::TRAVEL];
  if (tr.set != 0 && store_.sample_track(tr.track, tr.generation, s.values, s.velocities)) {
    px = s.values[0];
    py = s.values[1];
    dpx = s.velocities[0];
    dpy = s.velocities[1];
  }
  const Rect& S = path.source;
  const Rect D{path.destination.x + a[0], path.destination.y + a[1], path.destination.w,
               path.destination.h};
  const float dl = D.x - S.x, dr = (D.x + D.w) - (S.x + S.w);
  const float dt = D.y - S.y, db = (D.y + D.h) - (S.y + S.h);
  return {S.x + px * dl,         dpx * dl, S.y + py * dt,         dpy * dt,
          (S.x + S.w) + px * dr, dpx * dr, (S.y + S.h) + py * db, dpy * db};
}

void Scene::seed_frame(uint32_t slot) {
  typed_set(slot, prop::FRAME, 0, at(slot).rest);
}

void Scene::start_path(uint32_t slot, const Edges& from, const LayoutAnim& anim) {
  Node& n = at(slot);
  const Pair a = ancestor_rest_sum(slot);
  const auto d = edges_of({n.rest.x + a[0], n.rest.y + a[1], n.rest.w, n.rest.h});
  auto progress_velocity = [](float d0, float v0, float d1, float v1) {
    const float denom = d0 * d0 + d1 * d1;
    return denom < 1e-6f ? 0.0f : (d0 * v0 + d1 * v1) / denom;
  };
  const float vx =
      progress_velocity(d[0] - from.left, from.v_left, d[2] - from.right, from.v_right);
  const float vy =
      progress_velocity(d[1] - from.top, from.v_top, d[3] - from.bottom, from.v_bottom);

  n.path =
      TravelPath{{from.left, from.top, from.right - from.left, from.bottom - from.top}, n.rest, a};
  if (std::find(travelling_.begin(), travelling_.end(), slot) == travelling_.end()) {
    travelling_.push_back(slot);
  }
  typed_set(slot, prop::TRAVEL, 1, Pair{0, 0});
  const float first[2] = {1, 0}, first_v[2] = {vx, 0};
  animate_lanes(slot, prop::TRAVEL, first, anim.horizontal, std::span<const float>(first_v));
  const float second[2] = {1, 1}, second_v[2] = {vx, vy};
  animate_lanes(slot, prop::TRAVEL, second, anim.vertical, std::span<const float>(second_v));
  if (nodes_[slot].slots[prop::FRAME].set != 0) typed_set(slot, prop::FRAME, 0, nodes_[slot].rest);
  mark_dirty(slot);
}

void Scene::end_path(uint32_t slot) {
  Node& n = at(slot);
  n.path.reset();
  if (const auto it = std::find(travelling_.begin(), travelling_.end(), slot);
      it != travelling_.end()) {
    travelling_.erase(it);
  }
  if (const auto track = store_.find(n.id, prop::TRAVEL)) store_.free_track(*track);
  n.slots[prop::TRAVEL] = {};
  n.tracked &= uint16_t(~(1u << prop::TRAVEL));
}

void Scene::land_path(NodeId id) {
  const auto s = slot(id);
  if (!s || !nodes_[*s].path) return;
  const Rect dest = nodes_[*s].path->destination;
  end_path(*s);
  typed_set(*s, prop::FRAME, 0, dest);
  mark_dirty(*s);
}

std::optional<std::array<float, 4>> Scene::path_lead(NodeId id) const {
  const auto s = slot(id);
  if (!s || !nodes_[*s].path) return std::nullopt;
  const Node& n = nodes_[*s];
  const Edges p = path_edges(*s, *n.path, n.path->parent_offset);
  const Edges f = frame_edges(*s);
  const float t = 1.0f / (store_.pixel_scale() * 64.0f);
  if (std::fabs((p.right - p.left) - (f.right - f.left)) <= t &&
      std::fabs((p.bottom - p.top) - (f.bottom - f.top)) <= t) {
    return std::array<float, 4>{p.left - f.left, p.top - f.top, p.v_left - f.v_left,
                                p.v_top - f.v_top};
  }
  return std::nullopt;
}

void Scene::land_frame(NodeId id, const Rect& rect) {
  const auto found = slot(id);
  if (!found) return;
  const uint32_t s = *found;
  Node& n = nodes_[s];
  if (rect == n.rest && !n.path && !store_running(id, prop::FRAME)) return;
  if (rect.w != n.rest.w) shift_riders(s, rect.w - n.rest.w);
  end_path(s);
  nodes_[s].rest = rect;
  typed_set(s, prop::FRAME, 0, rect);
  mark_dirty(s);
}

void Scene::set_frame_drawn(NodeId id, const Rect& rect, const LayoutAnim& anim,
                            const DrawnShift& drawn) {
  const auto found = slot(id);
  if (!found) return;
  const uint32_t s = *found;
  {
    const Node& n = nodes_[s];
    if (rect == n.rest && !n.path && n.slots[prop::FRAME].set == 0) return;
    if (rect.w != n.rest.w) shift_riders(s, rect.w - n.rest.w);
  }
  const bool instant = anim.is_instant();

  if (instant && !nodes_[s].path && same_target_check_) {
    if (const auto track = store_.find(id, prop::FRAME); track && store_.is_live(*track)) {
      const auto t = store_.targets4(*track);
      const auto r = edges_of(rect);
      bool same = true;
      for (size_t i = 0; i < 4; ++i)
        same = same && std::fabs(t[i] - r[i]) <= 0.001f;
      if (same) return;
    }
  }

  if (instant && (nodes_[s].path || store_running(id, prop::FRAME))) {
    end_path(s);
    nodes_[s].rest = rect;
    typed_set(s, prop::FRAME, 0, rect);
    mark_dirty(s);
    return;
  }
  if (rect == nodes_[s].rest && !nodes_[s].path) return;

  intent(id, 3, intent_value(anim.horizontal.curve));

  if (anim.travel && !store_.reduced_motion()) {
    const Node& n = nodes_[s];
    Edges e = n.path ? path_edges(s, *n.path, n.path->parent_offset) : world_edges(s);
    e.left += drawn.offset[0];
    e.right += drawn.offset[0];
    e.top += drawn.offset[1];
    e.bottom += drawn.offset[1];
    e.v_left += drawn.velocity[0];
    e.v_right += drawn.velocity[0];
    e.v_top += drawn.velocity[1];
    e.v_bottom += drawn.velocity[1];
    nodes_[s].rest = rect;
    start_path(s, e, anim);
    return;
  }

  if (nodes_[s].path) {
    // Hand-over: the frame lanes take the travel's place and velocity.
    const Edges w = world_edges(s);
    std::array<float, 4> o{0, 0, 0, 0};
    const uint32_t parent = nodes_[s].parent;
    if (parent != kNone) {
      o = origin_of(parent);
      if (nodes_[s].ride_trailing) {
        const Pair shift = trailing_shift(s);
        o[0] += shift[0];
        o[1] += shift[1];
      }
    }
    end_path(s);
    const Rect here{w.left - o[0], w.top - o[2], w.right - w.left, w.bottom - w.top};
    typed_set(s, prop::FRAME, 0, here);
    Anim spring;
    spring.curve = Curve::spring(Spring::make(0.5f, 0.0f));
    float lanes[4];
    write_lanes(here, lanes);
    const float v[4] = {w.v_left - o[1], w.v_top - o[3], w.v_right - o[1], w.v_bottom - o[3]};
    animate_lanes(s, prop::FRAME, lanes, spring, std::span<const float>(v));
  } else if (nodes_[s].slots[prop::FRAME].set == 0) {
    seed_frame(s);
  }

  nodes_[s].rest = rect;
  const auto track = store_.find(id, prop::FRAME);
  if (!track) base::fatal("set_frame_drawn: the node has no frame track");
  const auto T = store_.targets4(*track);
  const auto N = edges_of(rect);
  if (!anim.edges) {
    const float h[4] = {N[0], T[1], N[2], T[3]};
    animate_lanes(s, prop::FRAME, h, anim.horizontal);
    animate_lanes(s, prop::FRAME, N, anim.vertical);
  } else {
    const Anim& leading = anim.edges->first;
    const Anim& trailing = anim.edges->second;
    const bool right = N[0] + N[2] > T[0] + T[2];
    const Anim& left_curve = right ? trailing : leading;
    const Anim& right_curve = right ? leading : trailing;
    const float a[4] = {N[0], T[1], T[2], T[3]};
    animate_lanes(s, prop::FRAME, a, left_curve);
    const float b[4] = {N[0], T[1], N[2], T[3]};
    animate_lanes(s, prop::FRAME, b, right_curve);
    const bool down = N[1] + N[3] > T[1] + T[3];
    const Anim& top_curve = down ? trailing : leading;
    const Anim& bottom_curve = down ? leading : trailing;
    const float c[4] = {N[0], N[1], N[2], T[3]};
    animate_lanes(s, prop::FRAME, c, top_curve);
    animate_lanes(s, prop::FRAME, N, bottom_curve);
  }
  mark_dirty(s);
}

}  // namespace quon::motion
