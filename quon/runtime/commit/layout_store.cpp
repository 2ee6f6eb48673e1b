// Stable ids and dirty marks of the layout store.
#include "quon/runtime/commit/layout_store.h"

namespace quon::runtime::commit {

NodeId LayoutStore::id_for(const std::string& key) {
  auto [it, fresh] = ids.try_emplace(key, next_id);
  if (fresh) ++next_id;
  return it->second;
}

void LayoutStore::mark_dirty(std::span<const Node> table, uint32_t index) {
  for (std::optional<uint32_t> i = index; i; i = table[*i].parent) {
    if (*i < nodes.size()) nodes[*i].dirty = true;
  }
}

}  // namespace quon::runtime::commit
