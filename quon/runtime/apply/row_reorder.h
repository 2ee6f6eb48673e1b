// Rows of a virtual list that change places in a commit slide from their old place to the new
// one: the commit measures how far each kept row stood from its new place, and the row's offset
// motion starts that far away.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>

#include "base/fx_hash.h"
#include "quon/motion/ids.h"

namespace quon::runtime {
class Core;
struct Node;
}  // namespace quon::runtime

namespace quon::runtime::apply {

// The jumps of one list's last commit: old top minus new top, points, by row id.
struct Reorder {
  struct Hash {
    size_t operator()(quon::motion::NodeId id) const { return size_t(base::fx_hash(id)); }
  };
  std::unordered_map<quon::motion::NodeId, float, Hash> jumps;

  // A row's height: its growth track's current height; none without a track.
  using Height = std::function<std::optional<float>(quon::motion::NodeId)>;
  // Replaces the jumps with this commit's: none unless `animate`, the order changed and the
  // rows kept from `previous` changed their relative order; tops count kept rows only, each
  // taking its height and `gap`; a change of 1/64 point or less is no jump.
  void measure(bool animate, std::span<const quon::motion::NodeId> previous,
               std::span<const quon::motion::NodeId> now, const Height& height, float gap);
  float jump(quon::motion::NodeId row) const;
  bool empty() const { return jumps.empty(); }
};

}  // namespace quon::runtime::apply

namespace quon::runtime::apply::row_reorder {

// The jump of the row at `index` of `table` from its list's stack; 0 without one.
float jump_row(const Core& rt, std::span<const Node> table, uint32_t index);

}  // namespace quon::runtime::apply::row_reorder
