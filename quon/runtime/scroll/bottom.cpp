// Stick to bottom over a viewport's live children: scans run only over the viewport's own
// subtree in table order and stop at its end.
#include "quon/runtime/scroll/bottom.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/tracks.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/viewport.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::scroll::scroll_bottom {

namespace {

constexpr float kFollowStart = 0.5f;
constexpr double kPinnedTolerance = 1e-6;
constexpr double kLatch = 0.5, kLatchGrowing = 0.001;
constexpr float kLatchSpeed = 1.0f;

// In the scene and not leaving; one lookup answers both, as a node without a phase is not in
// the scene.
bool live(const Core& rt, const Node& n) {
  const auto phase = rt.scene.phase(n.id, n.scene_slot);
  return phase && phase->first != quon::motion::Presence::Leaving;
}

// One past the end of v's subtree.
size_t subtree_end(const std::vector<Node>& nodes, uint32_t v) {
  size_t end = size_t(v) + 1;
  while (end < nodes.size() && nodes[end].parent && *nodes[end].parent >= v)
    ++end;
  return end;
}

// Calls f for each live direct child of v.
template <class F>
void for_live_children(const Core& rt, uint32_t v, F&& f) {
  const std::vector<Node>& nodes = rt.nodes;
  for (size_t i = size_t(v) + 1, end = subtree_end(nodes, v); i < end; ++i) {
    if (*nodes[i].parent == v && live(rt, nodes[i])) f(uint32_t(i));
  }
}

// Takes q into the fold of maxima; a NaN never wins over a number.
template <class T>
void fold_in(std::optional<T>& best, T q) {
  if (!best || q > *best || std::isnan(*best)) best = q;
}

template <class T, class Q>
std::optional<T> fold_max(const Core& rt, uint32_t v, Q&& quantity) {
  std::optional<T> best;
  for_live_children(rt, v, [&](uint32_t c) { fold_in(best, T(quantity(c))); });
  return best;
}

// A child's extent below the viewport's top: a growth stack counts with the animated height of
// its rows, so the extent grows and shrinks with what is painted.
double child_extent(const Core& rt, uint32_t v, uint32_t c, bool growth) {
  const Box& b = rt.nodes[c].abs;
  double height = double(b.y1 - b.y0);
  if (growth) height = motion::tracks::stack_height(rt, c).value_or(height);
  return height + double(b.y0 - rt.nodes[v].abs.y0);
}

double child_extent(const Core& rt, uint32_t v, uint32_t c) {
  return child_extent(rt, v, c, commit::NodeCold::of(rt.nodes[c].cold).growth.has_value());
}

bool listed(const Core& rt, uint32_t v) {
  const std::string& path = rt.nodes[v].key_path;
  const settle::SettleState& ss = rt.settle_state;
  return std::any_of(ss.keeps.begin(), ss.keeps.end(),
                     [&](const sticky::Keep& k) { return k.viewport == path; }) ||
         std::any_of(ss.reveals.begin(), ss.reveals.end(),
                     [&](const sticky::Reveal& r) { return r.viewport == path; });
}

const Stack* stack_of(const Core& rt, uint32_t node) {
  const auto it = rt.scroll_stage.stacks.find(rt.nodes[node].id);
  return it == rt.scroll_stage.stacks.end() ? nullptr : &it->second;
}

void cancel_follow(ScrollState& s) {
  s.glide_y.reset();
  s.target_y.reset();
  s.following = false;
}

}  // namespace

Children live_children(const Core& rt, uint32_t v) {
  Children c;
  const std::vector<Node>& nodes = rt.nodes;
  const float left = nodes[v].abs.x0;
  double greatest = 0;
  // From the last child back: later children mostly end lower, so once the greatest are known
  // the scene is not asked about a child that could change no fold. The folds are maxima, and
  // the greatest bottom goes to the later child on ties, so the order changes no answer.
  for (size_t i = subtree_end(nodes, v); i-- > size_t(v) + 1;) {
    const Node& n = nodes[i];
    if (*n.parent != v) continue;
    const bool growth = n.cold && n.cold->growth;
    const double extent = child_extent(rt, v, uint32_t(i), growth);
    const double right = double(n.abs.x1 - left);
    const bool greater = !c.greatest || std::strong_order(extent, greatest) > 0;
    const bool folds = greater || growth || !(extent <= *c.extent) || !(n.abs.y1 <= *c.bottom) ||
                       !(right <= *c.right);
    if (!folds || !live(rt, n)) continue;
    fold_in(c.extent, extent);
    fold_in(c.bottom, n.abs.y1);
    fold_in(c.right, right);
    if (growth) c.live_row = uint32_t(i);  // the first in table order wins
    if (greater) {
      c.greatest = uint32_t(i);
      greatest = extent;
    }
  }
  return c;
}

double tail_rows(const Core& rt, uint32_t v, const Children& c) {
  const double h = double(rt.nodes[v].abs.y1 - rt.nodes[v].abs.y0);
  return c.extent ? *c.extent - h : 0 - h;
}

double tail_rows(const Core& rt, uint32_t v) {
  return tail_rows(rt, v, live_children(rt, v));
}

std::optional<uint32_t> row_live(const Core& rt, uint32_t v) {
  std::optional<uint32_t> row;
  for_live_children(rt, v, [&](uint32_t c) {
    if (!row && commit::NodeCold::of(rt.nodes[c].cold).growth) row = c;
  });
  return row;
}

std::partial_ordering bottom_order(const Core& rt, uint32_t v, uint32_t a, uint32_t b) {
  return std::strong_order(child_extent(rt, v, a), child_extent(rt, v, b));
}

std::optional<uint32_t> next_row(const Core& rt, uint32_t v) {
  return live_children(rt, v).tail();
}

std::optional<double> row_presented(const Core& rt, uint32_t v, uint32_t row, float B) {
  const Node& r = rt.nodes[row];
  const quon::motion::Presented* p = rt.scene.presented_record(r.id, r.scene_slot);
  if (!p) return std::nullopt;
  return double((p->rect.y - r.abs.y0) - (B - rt.nodes[v].abs.y1));
}

float growth_room(const Core& rt, uint32_t child) {
  const Stack* s = stack_of(rt, child);
  if (!s) return 0;
  return std::max(s->trail_inset - rt.nodes[child].content_inset[3], 0.0f);
}

std::optional<float> settled_bottom(const Core& rt, uint32_t v) {
  return fold_max<float>(rt, v,
                         [&](uint32_t c) { return rt.nodes[c].abs.y1 - growth_room(rt, c); });
}

std::optional<double> follow_tail(const Core& rt, uint32_t v, float B) {
  const Node& vn = rt.nodes[v];
  const auto it = rt.scroll_stage.scrolls.find(vn.id);
  if (it == rt.scroll_stage.scrolls.end() || !it->second.pinned || !sticks_to_end(vn))
    return std::nullopt;
  const ScrollState& s = it->second;
  const auto row = next_row(rt, v);
  if (!row) return std::nullopt;
  const auto d = row_presented(rt, v, *row, B);
  if (!d) return std::nullopt;
  const auto settled = settled_bottom(rt, v);
  if (!settled) return std::nullopt;
  const double tail = s.tail_y && s.offset_y <= *s.tail_y + kPinnedTolerance
                          ? *s.tail_y
                          : std::numeric_limits<double>::infinity();
  if (s.tail_aligned) {
    // Never above the content's top, even while the tail is presented above its place.
    const float u = vn.abs.y1 - *settled;
    if (u <= 0.5f || *d - double(u) >= -0.5)
      return std::max(*d + std::min(tail_rows(rt, v), tail), 0.0);
  }
  if (s.max_y > 0) return std::max(*d + std::min(s.max_y, tail), 0.0);
  const double value = *d + std::min(tail_rows(rt, v), tail);
  if (value > 0) return value;
  return std::nullopt;
}

bool glide(ScrollState& s, float dt) {
  const double target = s.target_y ? std::min(*s.target_y, s.max_y) : s.max_y;
  if (s.offset_y >= s.max_y && target >= s.max_y) {
    s.offset_y = s.max_y;
    s.glide_y.reset();
    s.target_y.reset();
    return false;
  }
  if (s.glide_y) {
    const GlideSpring spring = s.spring.value_or(GlideSpring{});
    if (scroll_offset::glide_axis(s.offset_y, s.glide_y, spring.duration, spring.bounce, target,
                                  dt))
      return true;
    s.offset_y = target;
  }
  s.glide_y.reset();
  s.target_y.reset();
  return false;
}

Tail tail_stage(const Core& rt, uint32_t v, ScrollState& s, double extent, const Children& c) {
  Tail tail;
  const std::optional<uint32_t> row = c.live_row;
  const Stack* stack = row ? stack_of(rt, *row) : nullptr;
  const bool is_listed = listed(rt, v);
  tail.listed_growing = is_listed && stack && stack->grew;
  if (!scrolls_on(rt.nodes[v], kVertical)) return tail;
  if (!stack) {
    // A tail that went away stops growing, so a later growth may be followed again.
    s.interrupted = false;
    return tail;
  }
  tail.growing = stack->running || !stack->leaving.empty();
  const float bottom = c.bottom.value_or(rt.nodes[*row].abs.y1);
  tail.offset = double(std::max(bottom - rt.nodes[v].abs.y1, 0.0f));

  if (tail.growing) {
    s.interrupted = s.interrupted || s.input_moved || std::fabs(s.velocity_y) > 1;
  } else {
    s.interrupted = false;
  }
  if (!s.glide_y) s.following = false;

  const bool reduced = rt.host_state.reduced_motion;
  if (s.following) {
    if (is_listed || reduced || s.interrupted || s.offset_y <= tail.offset) {
      cancel_follow(s);
    } else {
      s.target_y = tail.offset;
    }
  } else if (tail.growing && !is_listed && !reduced && !s.interrupted && !s.glide_y && !s.pinned &&
             s.offset_y <= extent && s.offset_y - tail.offset > kFollowStart) {
    s.glide_y = 0.0f;
    s.target_y = tail.offset;
    s.spring.reset();
    s.following = true;
  }
  return tail;
}

double pinned_offset(const ScrollState& s, const Tail& tail) {
  if (tail.growing && s.offset_y <= tail.offset + kPinnedTolerance)
    return std::min(s.max_y, tail.offset);
  return s.max_y;
}

void latch(ScrollState& s, const Tail& tail, bool sticks) {
  s.tail_y = tail.growing ? std::optional<double>(tail.offset) : std::nullopt;
  if (!sticks) return;
  const bool near = tail.growing && tail.offset < s.max_y - kLatch
                        ? s.offset_y >= s.max_y - kLatchGrowing
                        : s.offset_y >= s.max_y - kLatch;
  if (near && !tail.listed_growing && std::fabs(s.velocity_y) <= kLatchSpeed) s.pinned = true;
}

}  // namespace quon::runtime::scroll::scroll_bottom
