// Matched elements: when the element that carried a match id is gone and a new element takes
// the id over, the new one travels from where the old one is and takes over its fill colour
// and opacity, instead of one fading out and the other fading in.
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/table_upkeep.h"
#include "quon/runtime/host/host_state.h"

namespace quon::runtime::apply {
namespace {

namespace prop = quon::motion::prop;

struct Mapped {
  uint32_t index = 0;
  bool entering = false;
};

using element::linear;

// (horizontal, vertical) shift of a node's last-frame record; none: (0, 0).
quon::motion::Pair record_shift(const LastFrame& frame, NodeId id) {
  for (size_t r = 0; r < frame.record_ids.size() && r < frame.records.size(); ++r) {
    if (frame.record_ids[r] != id) continue;
    const auto& s = frame.records[r].shifts;
    return {s[1] - s[2], s[0] - s[3]};
  }
  return {0, 0};
}

}  // namespace

void Pass::match_elements() {
  std::vector<MatchedName>& names = scratch_.matched_names;
  if (names.empty() && rt_.apply_state.matched.empty()) return;

  std::unordered_map<std::string_view, Mapped> by_id;
  for (const MatchedName& m : names) {
    const auto [it, fresh] =
        by_id.insert_or_assign(std::string_view(*m.id), Mapped{m.index, m.entering});
    if (!fresh && rt_.commit_state.key_warnings) {
      commit::warn_key(rt_, fmt::format("duplicate matched id {}: the last element in tree order "
                                        "is matched; give each element its own id",
                                        *m.id));
    }
  }
  std::vector<MatchedPair> now;
  now.reserve(by_id.size());
  std::vector<std::pair<uint32_t, MatchedPair>> ordered;
  for (const MatchedName& m : names) {
    const Mapped& at = by_id.at(*m.id);
    if (at.index == m.index) ordered.push_back({m.index, {m.id, fresh_[m.index].id}});
  }
  std::sort(ordered.begin(), ordered.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [index, pair] : ordered)
    now.push_back(std::move(pair));
  std::vector<MatchedPair> before = std::exchange(apply::own(rt_).matched, std::move(now));
  if (tx_.reset_motion || no_motion_ || rt_.host_state.reduced_motion) {
    names.clear();
    return;
  }

  quon::motion::Scene& scene = rt_.scene;
  for (auto p = before.rbegin(); p != before.rend(); ++p) {
    const auto found = by_id.find(*p->id);
    if (found == by_id.end() || !found->second.entering) continue;
    const uint32_t ni = found->second.index;
    const Node& n = fresh_[ni];
    const NodeId old_id = p->node;
    if (n.id == old_id || rt_.commit_state.id_index.contains(old_id)) continue;
    const auto phase = scene.phase(old_id);
    if (!phase || phase->first == quon::motion::Presence::Leaving) continue;
    const auto oi = old_index_of(old_id);
    if (!oi) continue;
    const Node& old = rt_.nodes[*oi];

    // The two elements may sit in differently shifted parents; the travel starts where the
    // old one was drawn.
    float dx = 0, dy = 0;
    if (!rt_.apply_state.last_frame.records.empty()) {
      quon::motion::Pair from_shift{0, 0}, to_shift{0, 0};
      if (old.parent)
        from_shift = record_shift(rt_.apply_state.last_frame, rt_.nodes[*old.parent].id);
      for (std::optional<uint32_t> a = n.parent; a; a = fresh_[*a].parent) {
        if (old_index_of(fresh_[*a].id)) {
          to_shift = record_shift(rt_.apply_state.last_frame, fresh_[*a].id);
          break;
        }
      }
      dx = from_shift[0] - to_shift[0];
      dy = rt_.apply_state.last_frame.paint_offset_y + from_shift[1] - to_shift[1];
    }

    SpringPair spring{0.4f, 0.0f};
    const commit::MatchId& own = cold(ni).match_id;
    if (tx_.spring) {
      spring = *tx_.spring;
    } else if (own.spring_kind == commit::MatchId::kOwnSpring) {
      spring = {own.duration, own.bounce};
    }
    const quon::motion::Anim curve = spring_anim(spring);

    const quon::motion::value::LinearRgba from_fill =
        scene.store().is_prop_animating(old_id, prop::FILL_COLOR)
            ? scene.get<quon::motion::value::LinearRgba>(old_id, prop::FILL_COLOR)
                  .value_or(linear(old.fill))
            : linear(old.fill);
    const std::optional<float> from_opacity = scene.store().value(old_id, prop::OPACITY);

    quon::motion::LayoutAnim travel;
    travel.horizontal = travel.vertical = curve;
    scene.apply_layout(old_id, n.id, travel, dx, dy);

    const quon::motion::value::LinearRgba to_fill = linear(n.fill);
    if (!(to_fill == from_fill) && !has_binding(ni, commit::LiveBinding::kFill)) {
      scene.set_prop(n.id, prop::FILL_COLOR, 5, from_fill);
      scene.animate_prop(n.id, prop::FILL_COLOR, 5, to_fill, curve);
    }
    if (from_opacity && *from_opacity != n.opacity &&
        !has_binding(ni, commit::LiveBinding::kOpacity)) {
      scene.set_prop(n.id, prop::OPACITY, 3, *from_opacity);
      scene.animate_prop(n.id, prop::OPACITY, 3, n.opacity, curve);
    }
    std::erase_if(apply::own(rt_).arrivals, [&](const Arrival& a) { return a.id == n.id; });
    apply::own(rt_).arrivals.push_back({n.id, placed_rect(n)});
  }
  names.clear();
}

}  // namespace quon::runtime::apply
