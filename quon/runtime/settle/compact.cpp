// The settle step's upkeep: compaction of the node table once exits ended, group-rest release,
// flight upkeep with the launches' samples, and the rewind tape.
#include <algorithm>
#include <cmath>
#include <string_view>

#include "quon/motion/tape.h"
#include "quon/runtime/apply/apply.h"
#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/input/dispatch.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/motion/moving.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/paint/pixel_snap.h"
#include "quon/runtime/scroll/prune.h"
#include "quon/runtime/scroll/steps.h"
#include "quon/runtime/settle/settle.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/runtime/settle/upkeep.h"
#include "quon/runtime/tables.h"

namespace quon::runtime::settle {

void compact_nodes(Core& rt) {
  rt.exit_cache.valid = false;
  rt.key_index.built = false;
  input::forget_acting_nodes(rt);
  paint::forget_positions(rt);
  rt.settle_state.anchor_viewports.valid = false;
  frame::forget_kept_nodes(rt);

  // The kept nodes move into the spare buffer's storage; the drained table becomes the spare.
  std::vector<Node> old = std::move(rt.nodes);
  rt.nodes = std::move(rt.spare_nodes);
  rt.nodes.clear();
  rt.nodes.reserve(old.size());
  rt.spare_nodes = {};

  settle::own(rt).remap.assign(old.size(), quon::memo::Prune{});
  std::vector<size_t> dropped;
  for (size_t i = 0; i < old.size(); ++i) {
    Node& n = old[i];
    if (rt.scene.contains(n.id)) {
      uint32_t j = uint32_t(rt.nodes.size());
      settle::own(rt).remap[i] = {true, j};
      // A kept node whose parent was dropped becomes a root.
      if (n.parent) {
        const quon::memo::Prune& p = rt.settle_state.remap[*n.parent];
        n.parent = p.kept ? std::optional<uint32_t>(uint32_t(p.new_index)) : std::nullopt;
      }
      rt.nodes.push_back(std::move(n));
    } else {
      dropped.push_back(i);
      settle::own(rt).loops.erase(n.id);
      settle::own(rt).layout_notices.erase(n.id);
    }
  }
  paint::renumber(rt, old, dropped);
  scroll::forget_dropped(rt, old, dropped);
  for (size_t i : dropped)
    input::forget_dropped(rt, old[i], rt.nodes);
  old.clear();
  rt.spare_nodes = std::move(old);

  rt.memo.on_prune(rt.settle_state.remap);
  commit::drop_left_virtual_lists(rt);
  paint::update_modal_scope(rt);
  scroll::prune::retain_live(settle::own(rt).flying, rt.paint_state.paint_index,
                             &std::pair<NodeId, std::string>::first);
  // What the table's nodes use is asked of the kept nodes only.
  apply::summarize_table(rt);
  settle::update_rect_watchers(rt);
  if (!rt.child_order.empty() || !rt.settle_state.flying.empty() || rt.paint_state.any_raised)
    build_child_order(rt);
  if (!rt.subscriptions.empty()) {
    bool before = rt.turn_state.live_pending;
    rt.sync_live_bindings();
    frame::keep_live_pending_from(rt, before);
  }
}

bool release_group_rest(Core& rt) {
  std::vector<uint32_t> settled = motion::group_rest_settled(rt);
  quon::motion::AnimationStore& store = rt.scene.store();
  for (uint32_t index : settled) {
    Node& n = rt.nodes[index];
    n.group_rest_running = 0;
    if (auto track = store.find(n.id, quon::motion::prop::GROUP_REST)) {
      store.unlink_node(n.id, *track);
      store.free_track(*track);
    }
  }
  return !settled.empty();
}

void flight_upkeep(Core& rt) {
  if (rt.settle_state.flying.empty()) return;
  const quon::motion::AnimationStore& store = rt.scene.store();
  size_t before = rt.settle_state.flying.size();
  std::erase_if(settle::own(rt).flying, [&](const auto& f) {
    if (store.find(f.first, quon::motion::prop::TRAVEL)) return false;
    return !rt.scene.leaving(f.first);
  });
  if (rt.settle_state.flying.size() == before) return;
  settle::own(rt).launches.keep(settle::own(rt).flying);
  build_child_order(rt);
}

std::array<float, 2> sample_launch(Core& rt, NodeId node, std::array<float, 2> x) {
  return settle::own(rt).launches.offset_fix(rt.scene, node, x, uintptr_t(rt.generation), rt.now);
}

void record_tape(Core& rt) {
  if (!rt.tape) return;
  quon::motion::Rewind::Locked locked = rt.tape->lock();
  if (locked->paused) return;
  quon::motion::Tape& t = locked->tape;
  t.begin(rt.now, rt.viewport[0], rt.viewport[1]);
  size_t n = rt.nodes.size();
  if (n != 0 && rt.paint_state.presented_rects.size() == n &&
      rt.paint_state.placements.size() == n) {
    for (size_t i = 0; i < n; ++i) {
      const Node& node = rt.nodes[i];
      const std::string* trace = node.cold ? node.cold->trace_name.get() : nullptr;
      if (!node.flight && !trace) continue;
      if (i < rt.paint_state.on_screen.size() && !rt.paint_state.on_screen[i]) continue;
      const auto& r = rt.paint_state.presented_rects[i];
      quon::motion::tape::Shot shot = quon::motion::tape::quantize(
          {r[0], r[1], r[2], r[3]}, rt.paint_state.placements[i].opacity);
      std::string_view name = trace      ? std::string_view(*trace)
                              : node.key ? std::string_view(*node.key)
                                         : std::string_view(node.key_path);
      t.record(node.id, shot, name);
    }
  }
  t.end();
}

}  // namespace quon::runtime::settle
