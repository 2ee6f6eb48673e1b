// Per-key scroll records kept across commits, trimmed to the keys the node table still has.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "quon/runtime/types.h"

namespace quon::runtime::scroll {

// Drops the entries whose key path names no node of the table.
template <class V>
void retain_keyed_entries(std::unordered_map<std::string, V>& map, std::span<const Node> nodes) {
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

}  // namespace quon::runtime::scroll
