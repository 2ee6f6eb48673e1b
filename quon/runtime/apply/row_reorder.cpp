// The jumps of rows that changed places, measured once per commit of a growing list.
#include "quon/runtime/apply/row_reorder.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "quon/runtime/core.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::apply {

void Reorder::measure(bool animate, std::span<const quon::motion::NodeId> previous,
                      std::span<const quon::motion::NodeId> now, const Height& height, float gap) {
  jumps.clear();
  if (!animate) return;
  if (std::equal(previous.begin(), previous.end(), now.begin(), now.end())) return;
  std::unordered_map<quon::motion::NodeId, size_t, Hash> old_position;
  for (size_t i = 0; i < previous.size(); ++i)
    if (height(previous[i])) old_position.try_emplace(previous[i], i);
  // (row, old position, height), in the new order.
  struct Kept {
    quon::motion::NodeId row;
    size_t old;
    float height;
  };
  std::vector<Kept> kept;
  for (const quon::motion::NodeId row : now)
    if (const auto it = old_position.find(row); it != old_position.end())
      kept.push_back({row, it->second, *height(row)});
  // Old positions strictly increasing: rows only came or went around the kept ones.
  if (std::adjacent_find(kept.begin(), kept.end(),
                         [](const Kept& a, const Kept& b) { return a.old >= b.old; }) == kept.end())
    return;
  std::vector<Kept> by_old = kept;
  std::sort(by_old.begin(), by_old.end(),
            [](const Kept& a, const Kept& b) { return a.old < b.old; });
  std::unordered_map<quon::motion::NodeId, float, Hash> old_top;
  float top = 0;
  for (const Kept& k : by_old) {
    old_top[k.row] = top;
    top += gap + k.height;
  }
  top = 0;
  for (const Kept& k : kept) {
    const float jump = old_top[k.row] - top;
    if (std::fabs(jump) > 1.0f / 64.0f) jumps[k.row] = jump;
    top += gap + k.height;
  }
}

float Reorder::jump(quon::motion::NodeId row) const {
  const auto it = jumps.find(row);
  return it == jumps.end() ? 0.0f : it->second;
}

}  // namespace quon::runtime::apply

namespace quon::runtime::apply::row_reorder {

float jump_row(const Core& rt, std::span<const Node> table, uint32_t index) {
  if (index >= table.size() || !table[index].parent || *table[index].parent >= table.size())
    return 0;
  const auto it = rt.scroll_stage.stacks.find(table[*table[index].parent].id);
  if (it == rt.scroll_stage.stacks.end() || it->second.reorder.empty()) return 0;
  return it->second.reorder.jump(table[index].id);
}

}  // namespace quon::runtime::apply::row_reorder
