// Live refresh: brings retained nodes up to date with their live sources without a rebuild or
// a commit. Live texts replace the node's text and its layout inside the box the last commit
// gave it; bound values set or animate the node's motion properties by their kind.
#include <cmath>

#include "quon/element/live.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_state.h"

namespace quon::runtime::frame {

namespace {

using commit::LiveBinding;
using live::ReadResult;

constexpr quon::motion::PropId kTrim = 95;

template <class T>
quon::motion::BoundRead<T> bound_read(const ReadResult& r, T first, T second) {
  using K = typename quon::motion::BoundRead<T>::Kind;
  const K kind = r.kind == ReadResult::Kind::Jump      ? K::Jump
                 : r.kind == ReadResult::Kind::Animate ? K::Animate
                                                       : K::AnimateFrom;
  return {kind, r.time, first, second};
}

quon::motion::Pair pair_of(const live::Lanes& v) {
  return {v[0], v[1]};
}

quon::motion::value::LinearRgba color_of(const live::Lanes& v) {
  return {v[0], v[1], v[2], v[3]};
}

quon::motion::Rect frame_of(const live::Lanes& v) {
  return {v[0], v[1], std::fmax(v[2], 0.0f), std::fmax(v[3], 0.0f)};
}

void apply_binding(quon::motion::Scene& scene, Node& node, const LiveBinding& b,
                   const ReadResult& r) {
  const NodeId id = node.id;
  switch (b.kind) {
    case LiveBinding::kOpacity:
      scene.sync_opacity(id, quon::motion::prop::OPACITY, 3, b.transition, b.second,
                         bound_read(r, r.first[0], r.second[0]));
      return;
    case LiveBinding::kOffset:
      scene.sync_prop(id, quon::motion::prop::OFFSET, 0, b.transition, b.second,
                      bound_read(r, pair_of(r.first), pair_of(r.second)));
      return;
    case LiveBinding::kScale:
      scene.sync_non_negative(id, quon::motion::prop::SCALE, 1, b.transition, b.second,
                              bound_read(r, r.first[0], r.second[0]));
      return;
    case LiveBinding::kFill: {
      const live::Lanes& rest = r.kind == ReadResult::Kind::AnimateFrom ? r.second : r.first;
      node.fill = Color{rest[0], rest[1], rest[2], rest[3]};
      scene.sync_prop(id, quon::motion::prop::FILL_COLOR, 5, b.transition, b.second,
                      bound_read(r, color_of(r.first), color_of(r.second)));
      return;
    }
    case LiveBinding::kFrame: {
      const live::Lanes& to = r.kind == ReadResult::Kind::AnimateFrom ? r.second : r.first;
      if (r.kind == ReadResult::Kind::Animate && b.transition.has()) {
        scene.set_frame_drawn(
            id, frame_of(to),
            quon::motion::LayoutAnim::spring(b.transition.duration, b.transition.bounce));
      } else {
        scene.land_frame(id, frame_of(to));
      }
      return;
    }
    case LiveBinding::kBlur:
      scene.sync_non_negative(id, quon::motion::prop::BLUR, 4, b.transition, b.second,
                              bound_read(r, r.first[0], r.second[0]));
      return;
    default:
      scene.sync_prop(id, kTrim, 9, b.transition, b.second,
                      bound_read(r, pair_of(r.first), pair_of(r.second)));
      return;
  }
}

}  // namespace

bool refresh_live(Core& rt, bool changed) {
  if (!rt.host_state.visible || rt.subscriptions.empty()) return false;
  if (!changed && !rt.turn_state.live_pending) return false;
  frame::own(rt).live_pending = false;

  for (Node& node : rt.nodes) {
    if (node.text && node.text->live) {
      live::LiveText::Cache& seen = frame::own(rt).live_texts[node.id];
      if (const auto fresh = node.text->live->read(seen)) {
        const std::string_view shown(fresh->text ? std::string_view(*fresh->text) : "");
        if (shown != node.text->source_text()) {
          TextSpec& spec = node.text.make_mut();
          spec.replace_content(std::string(shown));
          spec.apply_case();
          node.text_layout = rt.text->layout_live(spec.content, spec.font, rt.scale);
          node.text_laid = {Node::kNotLaid, Node::kNotLaid};
        }
      }
    }
    if (!node.cold || node.cold->bindings.empty()) continue;
    const std::vector<LiveBinding>& bindings = node.cold->bindings;
    std::vector<live::Bound>& reads = frame::own(rt).live_reads[node.id];
    reads.resize(bindings.size());
    for (size_t i = 0; i < bindings.size(); ++i) {
      const LiveBinding& b = bindings[i];
      if (!b.bound.source) continue;
      if (reads[i].source != b.bound.source) reads[i] = live::Bound{.source = b.bound.source};
      const ReadResult r = reads[i].read(rt.turn_state.live_window, rt.now);
      if (r.ramping) frame::own(rt).live_pending = true;
      if (r.kind == ReadResult::Kind::Unchanged) continue;
      apply_binding(rt.scene, node, b, r);
    }
  }
  return rt.turn_state.live_pending;
}

}  // namespace quon::runtime::frame
