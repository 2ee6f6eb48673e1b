// Sweeps of per-key and per-node records whose elements left the tree, run after a commit is
// applied and in the settle step.
#pragma once

#include <algorithm>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::runtime::scroll::prune {

// Keeps only the entries whose key path is the key path of some node of the table.
template <class V, class H, class E>
void retain_keyed_state(std::unordered_map<std::string, V, H, E>& map,
                        std::span<const Node> nodes) {
  if (map.empty()) return;
  if (nodes.empty()) {
    map.clear();
    return;
  }
  std::unordered_set<std::string_view> keys;
  keys.reserve(nodes.size());
  for (const Node& n : nodes)
    keys.insert(n.key_path);
  std::erase_if(map, [&](const auto& e) { return !keys.contains(e.first); });
}

// Compacts the list in place, in order, to the records whose NodeId (`id_of(record)`) is still
// mounted, that is a key of the node-index map.
template <class R, class IdOf>
void retain_live(std::vector<R>& list, const NodeMap<uint32_t>& index, IdOf id_of) {
  if (index.empty()) {
    list.clear();
    return;
  }
  std::erase_if(list, [&](const R& r) { return !index.contains(std::invoke(id_of, r)); });
}

}  // namespace quon::runtime::scroll::prune
