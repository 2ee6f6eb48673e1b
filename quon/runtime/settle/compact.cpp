// The settle step's upkeep: compaction of the node table once exits ended, group-rest release,
// flight upkeep and the rewind tape.
#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_set>

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/apply/pass.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/keyed.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime {

void Core::compact_nodes() {
  exit_cache.valid = false;
  key_index.built = false;

  // The kept nodes move into the spare buffer's storage; the drained table becomes the spare.
  std::vector<Node> old = std::move(nodes);
  nodes = std::move(spare_nodes);
  nodes.clear();
  nodes.reserve(old.size());
  spare_nodes = {};
  paint_state.paint_index.clear();

  settle_state.remap.assign(old.size(), quon::memo::Prune{});
  std::vector<size_t> dropped;
  for (size_t i = 0; i < old.size(); ++i) {
    Node& n = old[i];
    if (scene.contains(n.id)) {
      uint32_t j = uint32_t(nodes.size());
      settle_state.remap[i] = {true, j};
      // A kept node whose parent was dropped becomes a root.
      if (n.parent) {
        const quon::memo::Prune& p = settle_state.remap[*n.parent];
        n.parent = p.kept ? std::optional<uint32_t>(uint32_t(p.new_index)) : std::nullopt;
      }
      paint_state.paint_index[n.id] = j;
      nodes.push_back(std::move(n));
    } else {
      dropped.push_back(i);
      scroll_stage.reveals.erase(n.id);
      scroll_stage.scrolls.erase(n.id);
      settle_state.loops.erase(n.id);
      settle_state.growth.erase(n.id);
      scroll_stage.stacks.erase(n.id);
      settle_state.layout_notices.erase(n.id);
      if (!paint_state.node_caches.empty()) paint_state.node_caches.erase(n.id);
    }
  }
  // The hovered chain holds key paths: a kept node with the same path stays hovered.
  if (!dropped.empty() && !input_state.pointer.hovered.empty()) {
    std::unordered_set<std::string_view> kept;
    for (const Node& n : nodes)
      kept.insert(n.key_path);
    for (size_t i : dropped)
      if (!kept.contains(old[i].key_path)) input::forget_hover(*this, old[i]);
  }
  old.clear();
  spare_nodes = std::move(old);

  memo.on_prune(settle_state.remap);
  scroll::retain_keyed_entries(paint_state.line_scrolls, nodes);
  update_modal_scope();
  std::erase_if(settle_state.flying,
                [&](const auto& f) { return !paint_state.paint_index.contains(f.first); });
  // What the table's nodes use is asked of the kept nodes only.
  apply_state.summary = apply::summarize(nodes);
  settle_state.rect_watchers =
      apply_state.summary.handler_slots_used || apply_state.summary.live_rects_used;
  paint_state.any_raised =
      std::any_of(nodes.begin(), nodes.end(), [](const Node& n) { return n.raised; });
  if (!child_order.empty() || !settle_state.flying.empty() || paint_state.any_raised)
    build_child_order();
  if (!subscriptions.empty()) {
    bool before = turn_state.live_pending;
    sync_live_bindings();
    turn_state.live_pending = before && turn_state.live_pending;
  }
}

void Core::release_group_rest() {
  std::vector<uint32_t> settled = group_rest_settled();
  motion::AnimationStore& store = scene.store();
  for (uint32_t index : settled) {
    Node& n = nodes[index];
    n.group_rest_running = 0;
    if (auto track = store.find(n.id, motion::prop::GROUP_REST)) {
      store.unlink_node(n.id, *track);
      store.free_track(*track);
    }
  }
}

void Core::flight_upkeep() {
  if (settle_state.flying.empty()) return;
  const motion::AnimationStore& store = scene.store();
  size_t before = settle_state.flying.size();
  std::erase_if(settle_state.flying, [&](const auto& f) {
    if (store.find(f.first, motion::prop::TRAVEL)) return false;
    auto phase = scene.phase(f.first);
    return !(phase && phase->first == 2);
  });
  if (settle_state.flying.size() == before) return;
  settle_state.launches.keep(settle_state.flying);
  build_child_order();
}

void Core::record_tape() {
  if (!tape) return;
  motion::Rewind::Locked locked = tape->lock();
  if (locked->paused) return;
  motion::Tape& t = locked->tape;
  t.begin(now, viewport[0], viewport[1]);
  size_t n = nodes.size();
  if (n != 0 && paint_state.presented_rects.size() == n && paint_state.placements.size() == n) {
    for (size_t i = 0; i < n; ++i) {
      const Node& node = nodes[i];
      const std::string* trace = node.cold ? node.cold->trace_name.get() : nullptr;
      if (!node.flight && !trace) continue;
      if (i < paint_state.on_screen.size() && !paint_state.on_screen[i]) continue;
      const auto& r = paint_state.presented_rects[i];
      motion::tape::Shot shot =
          motion::tape::quantize({r[0], r[1], r[2], r[3]}, paint_state.placements[i].opacity);
      std::string_view name = trace      ? std::string_view(*trace)
                              : node.key ? std::string_view(*node.key)
                                         : std::string_view(node.key_path);
      t.record(node.id, shot, name);
    }
  }
  t.end();
}

}  // namespace quon::runtime
