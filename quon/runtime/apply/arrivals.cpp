// Text-flight arrivals: a destination element that the turn queued starts on a travel path from
// where the departing text was, placed so that its own text lines up with the old text.
#include <algorithm>
#include <unordered_map>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/text_extent.h"
#include "quon/runtime/settle/upkeep.h"

namespace quon::runtime::apply {

void Pass::land_flight_arrivals() {
  if (rt_.apply_state.flight_arrivals.empty()) return;
  const std::vector<FlightArrival> queued = std::exchange(apply::own(rt_).flight_arrivals, {});
  if (tx_.reset_motion || no_motion_ || rt_.host_state.reduced_motion) return;

  const LastFrame& frame = rt_.apply_state.last_frame;
  std::unordered_map<NodeId, uint32_t> record_of;
  for (uint32_t r = 0; r < frame.record_ids.size(); ++r)
    record_of.emplace(frame.record_ids[r], r);
  const SpringPair spring = tx_.spring.value_or(SpringPair{0.4f, 0.0f});
  quon::motion::LayoutAnim travel;
  travel.horizontal = travel.vertical = spring_anim(spring);

  for (const FlightArrival& q : queued) {
    uint32_t ni = 0;
    while (ni < live_ && !motion::flight::selects(q.key, fresh_[ni].key_path, fresh_[ni].flight))
      ++ni;
    if (ni == live_) continue;
    const Node& n = fresh_[ni];
    // An element that was already on screen and stays there is not a destination.
    if (old_index_of(n.id)) {
      if (!rt_.scene.leaving(n.id)) continue;
    }

    // Where the first text of the subtree starts, from the element's corner.
    quon::motion::Pair t{0, 0};
    for (uint32_t j = ni; j < live_ && in_subtree(ni, j); ++j) {
      const auto extent = settle::text_extent(fresh_[j], fresh_[j].abs, rt_.scale);
      if (!extent) continue;
      t = {extent->glyph_origin[0] - n.abs.x0, extent->glyph_origin[1] - n.abs.y0};
      break;
    }

    quon::motion::Pair o{0, 0}, offset{0, 0}, h{0, 0};
    float k = 1;
    for (std::optional<uint32_t> a = n.parent; a; a = fresh_[*a].parent) {
      const auto r = record_of.find(fresh_[*a].id);
      if (r == record_of.end()) continue;
      if (r->second < frame.records.size()) {
        const FrameRecord& rec = frame.records[r->second];
        o = rec.origin;
        k = rec.scale;
        offset = rec.offset;
        h = {rec.shifts[1] - rec.shifts[2], rec.shifts[0] - rec.shifts[3]};
      }
      break;
    }
    const float fx = o[0] + (q.point[0] - offset[0]) / k - t[0] - h[0];
    const float fy = o[1] + (q.point[1] - offset[1]) / k - t[1] - h[1];
    rt_.scene.travel_from(n.id, fx, fy, n.abs.x1 - n.abs.x0, n.abs.y1 - n.abs.y0, travel);

    std::erase_if(apply::own(rt_).arrivals, [&](const Arrival& a) { return a.id == n.id; });
    apply::own(rt_).arrivals.push_back({n.id, placed_rect(n)});
    settle::relaunch(rt_, n.id, h);
  }
}

void Pass::trim_arrivals() {
  std::erase_if(apply::own(rt_).arrivals,
                [this](const Arrival& a) { return !rt_.commit_state.id_index.contains(a.id); });
  settle::keep_arriving_launches(rt_);
}

}  // namespace quon::runtime::apply
