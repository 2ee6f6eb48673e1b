// The runtime's side of interaction tracking: the turn's tracker calls, target naming and the
// rebuilt-subtree report.
#include "quon/runtime/interaction.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "quon/instrument/watchdog.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_checks.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/frame.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::interaction {

ti::RouteInfo name_action(const Core& rt, ti::Tracker& tracker,
                          std::optional<std::string_view> target, std::string_view action,
                          uint8_t kind) {
  std::optional<std::string_view> page;
  if (const std::optional<uint32_t> at =
          target ? commit::index_by_key(rt, *target) : std::nullopt) {
    const double least = std::max(double(rt.viewport[0]) * double(rt.viewport[1]) * 0.5, 1.0);
    for (std::optional<uint32_t> i = at; i && !page; i = rt.nodes[*i].parent) {
      const Node& n = rt.nodes[*i];
      if (n.key && double(n.rect.w) * double(n.rect.h) >= least) page = *n.key;
    }
  }
  std::optional<std::string_view> modal;
  if (const std::optional<uint32_t> m = rt.paint_state.modal_node;
      m && *m < rt.nodes.size() && rt.nodes[*m].key)
    modal = *rt.nodes[*m].key;

  ti::RouteInfo info;
  info.route = tracker.names.route(page, modal);
  info.control = target ? tracker.names.control(*target) : tracker.names.fixed("window");
  info.action = action;
  info.priority = kind;
  if (tracker.breached(info)) ti::watchdog::mac::hurry();
  return info;
}

void frame_begins(Core& rt) {
  ti::Tracker& tracker = frame::interaction_tracker(rt);
  if (std::optional<ti::Finished> f = tracker.frame_begins(!rt.input_state.actions.empty()))
    rebuilt_subtrees(rt, std::move(*f));
}

void built(Core& rt) {
  if (!rt.turn_state.tracker) return;
  if (std::optional<ti::FrameRecord> r =
          rt.turn_state.tracker->built(rt.turn_state.frame_mark, rt.nodes.size()))
    ti::send_frame(std::move(*r));
}

void committed(Core& rt, uint16_t why) {
  if (rt.turn_state.tracker) rt.turn_state.tracker->committed(why);
}

void rebuilt_summary(const Core& rt, ti::names::Names& names, ti::InteractionRecord& record) {
  const std::vector<std::pair<uint64_t, uint64_t>>& spans = rt.commit_state.reused_spans;
  const size_t n = rt.nodes.size();
  // Per node: covered by a reused span, then the rebuilt nodes of its subtree (kept only at
  // keyed nodes), then the largest count of a keyed node whose nearest keyed ancestor it is.
  std::vector<uint8_t> reused(n, 0);
  uint64_t reused_total = 0;
  for (const auto& [first, count] : spans) {
    reused_total += count;
    for (uint64_t k = first; k < std::min<uint64_t>(first + count, n); ++k)
      reused[k] = 1;
  }
  std::vector<uint64_t> below(n, 0), inner(n, 0);
  for (size_t i = n; i-- > 0;) {
    below[i] += reused[i] ? 0 : 1;
    if (const std::optional<uint32_t> p = rt.nodes[i].parent) below[*p] += below[i];
  }
  std::vector<uint32_t> keyed_above(n, UINT32_MAX);
  for (size_t i = 0; i < n; ++i) {
    const std::optional<uint32_t> p = rt.nodes[i].parent;
    if (!p) continue;
    keyed_above[i] = rt.nodes[*p].key ? *p : keyed_above[*p];
    if (rt.nodes[i].key && below[i] > 0 && keyed_above[i] != UINT32_MAX)
      inner[keyed_above[i]] = std::max(inner[keyed_above[i]], below[i]);
  }

  // The three largest roots, stable: a root displaces only smaller ones.
  std::vector<uint32_t> roots;
  roots.reserve(4);
  for (size_t i = 0; i < n; ++i) {
    if (!rt.nodes[i].key || !(double(below[i]) * 0.9 > double(inner[i]))) continue;
    auto at = std::upper_bound(roots.begin(), roots.end(), below[i],
                               [&](uint64_t c, uint32_t r) { return c > below[r]; });
    if (at - roots.begin() >= 3) continue;
    roots.insert(at, uint32_t(i));
    if (roots.size() > 3) roots.pop_back();
  }

  record.rebuilt.clear();
  for (const uint32_t r : roots)
    record.rebuilt.emplace_back(*names.control(rt.nodes[r].key_path).text, below[r]);
  record.reused_nodes = reused_total;
  record.nodes = n;
}

void rebuilt_subtrees(Core& rt, ti::Finished finished) {
  const std::shared_ptr<ti::Tracker> tracker = rt.turn_state.tracker;
  if (finished.report && tracker) {
    rebuilt_summary(rt, tracker->names, finished.record);
    ti::send(std::move(finished.record));
  }
  commit::drop_reused_spans(rt);
  if (tracker) tracker->roll(false);
}

}  // namespace quon::runtime::interaction
