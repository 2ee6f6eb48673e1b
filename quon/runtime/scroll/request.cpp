// Scroll requests by key: pending offsets, spring glides that start within two extents of
// their target, and the re-commits that follow the rows a request brings into view.
#include "quon/runtime/scroll/request.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_local.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/scroll/reveal.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/scroll/viewport.h"

namespace quon::runtime::scroll {

namespace request_pass {

using element::el::tx::ScrollRequest;

// The element the key names: the first live node, else the key lookup's when it is live.
std::optional<uint32_t> element_of(const Core& rt, std::string_view key) {
  for (uint32_t i = 0; i < rt.nodes.size(); ++i)
    if (rt.nodes[i].named(key) && !rt.in_exiting_subtree(i)) return i;
  const std::optional<Keyed> k = find_keyed(rt, std::nullopt, key);
  if (!k || rt.in_exiting_subtree(k->node)) return std::nullopt;
  return k->node;
}

struct Pending {
  NodeId viewport = 0;
  Axis axis = kVertical;
  double offset = 0;
};

struct FollowUp {
  std::string key;
  size_t pending = 0;
  float margin = 0;
};

// The offset at which the element's top lies `margin` below its viewport's top.
double top_offset(const Core& rt, uint32_t element, uint32_t viewport, float margin) {
  return double(std::max(rt.nodes[element].abs.y0 - rt.nodes[viewport].abs.y0 - margin, 0.0f));
}

std::optional<uint32_t> index_of(const Core& rt, NodeId id) {
  const auto at = rt.commit_state.id_index.find(id);
  if (at == rt.commit_state.id_index.end() || at->second >= rt.nodes.size()) return std::nullopt;
  return at->second;
}

void apply_pending(Core& rt, const std::vector<Pending>& pending) {
  for (const Pending& p : pending) {
    ScrollState* st = scroll_state(rt, p.viewport);
    if (!st) continue;
    st->input_moved = true;
    const bool v = p.axis == kVertical;
    double& offset = v ? st->offset_y : st->offset_x;
    const double before = offset;
    offset = std::min(p.offset, v ? st->max_y : st->max_x);
    if (v) {
      const std::optional<uint32_t> at = index_of(rt, p.viewport);
      st->pinned = at && sticks_to_end(rt.nodes[*at]) && offset >= st->max_y - 0.5;
    }
    if (std::fabs(offset - before) > 0.001) st->active_frames = 2;
  }
}

// One axis of an offset request: a glide on the request's spring, or a pending offset.
void on_axis(Core& rt, const ScrollRequest& r, uint32_t viewport, Axis axis, float value,
             bool animate, std::vector<Pending>& pending) {
  ScrollState& st = *scroll_state(rt, rt.nodes[viewport].id);
  const bool v = axis == kVertical;
  const double want = std::max(double(value), 0.0);
  std::optional<float>& glide = v ? st.glide_y : st.glide_x;
  double& offset = v ? st.offset_y : st.offset_x;
  if (r.spring && animate) {
    const double target = std::min(want, v ? st.max_y : st.max_x);
    if (std::fabs(target - offset) > 0.5) {
      const Node& n = rt.nodes[viewport];
      const double reach = 2 * double(v ? n.rect.h : n.rect.w);
      const double start = std::clamp(offset, target - reach, target + reach);
      offset = start;
      if (v) {
        st.target_y = want;
      } else {
        st.target_x = want;
      }
      glide = capped_glide_velocity(glide.value_or(0.0f), start, target, double((*r.spring)[0]));
      if (v) {
        st.velocity_y = 0;
        st.pinned = false;
        st.following = false;
      } else {
        st.velocity_x = 0;
      }
      return;
    }
  }
  glide.reset();
  if (v) {
    st.target_y.reset();
    st.velocity_y = 0;
  } else {
    st.velocity_x = 0;
  }
  pending.push_back({rt.nodes[viewport].id, axis, want});
}

}  // namespace request_pass

std::optional<uint32_t> scroll_offset::scroll_parent_of(const Core& rt, std::string_view key,
                                                        bool want_x, bool want_y) {
  if (!want_x && !want_y) return std::nullopt;
  const std::optional<uint32_t> n = request_pass::element_of(rt, key);
  if (!n) return std::nullopt;
  for (std::optional<uint32_t> i = n; i; i = rt.nodes[*i].parent) {
    const Node& a = rt.nodes[*i];
    if (!is_viewport(a)) continue;
    if (want_x && want_y) return i;
    if (want_x ? scrolls_on(a, kHorizontal) : scrolls_on(a, kVertical)) return i;
  }
  return std::nullopt;
}

void apply_scroll_requests(Core& rt, std::span<const element::el::tx::ScrollRequest> requests) {
  using namespace request_pass;
  const bool animate = !rt.host_state.reduced_motion && !rt.turn_state.snap;
  std::vector<Pending> pending;
  std::vector<FollowUp> follow;
  for (const ScrollRequest& r : requests) {
    if (r.to_top) {
      const std::optional<uint32_t> e = element_of(rt, r.key);
      if (!e) continue;
      const std::optional<uint32_t> v = scroll_offset::scroll_parent_of(rt, r.key, false, true);
      if (!v) continue;
      const float margin = r.y.value_or(0.0f);
      pending.push_back({rt.nodes[*v].id, kVertical, top_offset(rt, *e, *v, margin)});
      follow.push_back({r.key, pending.size() - 1, margin});
      if (ScrollState* st = scroll_state(rt, rt.nodes[*v].id)) {
        st->velocity_y = 0;
        st->glide_y.reset();
        st->target_y.reset();
      }
      continue;
    }
    const std::optional<uint32_t> v =
        scroll_offset::scroll_parent_of(rt, r.key, r.x.has_value(), r.y.has_value());
    if (!v) continue;
    ScrollState* st = scroll_state(rt, rt.nodes[*v].id);
    if (!st) continue;
    if (r.spring && animate) st->spring = GlideSpring{(*r.spring)[0], (*r.spring)[1]};
    const Node& n = rt.nodes[*v];
    if (r.x && scrolls_on(n, kHorizontal)) on_axis(rt, r, *v, kHorizontal, *r.x, animate, pending);
    if (r.y && scrolls_on(n, kVertical)) on_axis(rt, r, *v, kVertical, *r.y, animate, pending);
  }
  apply_pending(rt, pending);

  // Rows a commit mounts end where the request asked, within three extra commits.
  for (int round = 0; round < frame::kScrollRounds && virtual_needs_window(rt); ++round) {
    frame::commit_for(rt, frame::Cause::Virtual, Tx{}, {});
    step_scroll(rt, 0);
    for (const FollowUp& f : follow) {
      const std::optional<uint32_t> e = element_of(rt, f.key);
      if (!e) continue;
      const std::optional<uint32_t> v = scroller_of(rt.nodes, *e, kVertical);
      if (!v) continue;
      pending[f.pending].offset = top_offset(rt, *e, *v, f.margin);
    }
    apply_pending(rt, pending);
  }
}

}  // namespace quon::runtime::scroll
