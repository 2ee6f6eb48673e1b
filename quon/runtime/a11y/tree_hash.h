// The accessibility tree's ids and hashes: the string hash of change detection and of the
// update signature, the fold that mixes values into a content hash, and the ids of a node's
// text-line and link sub-nodes.
#pragma once

#include <bit>
#include <cstdint>
#include <string_view>

#include "quon/motion/ids.h"

namespace quon::runtime::a11y::a11y_tree {

inline constexpr uint64_t kRootId = 1;
inline constexpr uint64_t kTooltipId = 2;

uint64_t hash_str(std::string_view s);

constexpr uint64_t fx_combine(uint64_t h, uint64_t w) {
  return (std::rotl(h, 5) ^ w) * 0x517cc1b727220a95ULL;
}

constexpr uint64_t node_id(quon::motion::NodeId id) {
  return uint64_t(id) << 16;
}
constexpr uint64_t line_id(quon::motion::NodeId id, uint64_t line) {
  return node_id(id) | (line + 1 < 32767 ? line + 1 : 32767);
}
constexpr uint64_t link_id(quon::motion::NodeId id, uint64_t link) {
  return node_id(id) | (link + 32768 < 65535 ? link + 32768 : 65535);
}

}  // namespace quon::runtime::a11y::a11y_tree
