// The exit mask: one flag per node telling whether it or an ancestor is leaving, rebuilt once
// per settle step so that the many askers of a frame read one array entry.
#include "quon/runtime/core.h"

namespace quon::runtime {

bool Core::leaving(const Node& node) const {
  return scene.leaving(node.id, node.scene_slot);
}

bool Core::exit_mask_usable() const {
  return exit_cache.valid && exit_cache.generation == generation &&
         exit_cache.bits.size() == nodes.size();
}

bool Core::walk_exiting(uint32_t index) const {
  for (std::optional<uint32_t> i = index; i; i = nodes[*i].parent) {
    if (leaving(nodes[*i])) return true;
  }
  return false;
}

bool Core::in_exiting_subtree(uint32_t index) const {
  if (exit_mask_usable()) return exit_cache.bits[index];
  return walk_exiting(index);
}

void Core::rebuild_exit_mask() {
  // Nothing may read a half-built mask.
  std::vector<bool> bits = std::move(exit_cache.bits);
  exit_cache.valid = false;
  exit_cache.bits = {};
  bits.clear();
  // Without a leaving node in the scene no node is in a leaving subtree.
  if (scene.leaving_slots().empty()) {
    bits.resize(nodes.size(), false);
    exit_cache = {true, generation, std::move(bits)};
    return;
  }
  bits.reserve(nodes.size());
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    const auto p = nodes[i].parent;
    bool flag = false;
    if (p) flag = *p < i ? bool(bits[*p]) : walk_exiting(*p);
    if (!flag) flag = leaving(nodes[i]);
    bits.push_back(flag);
  }
  exit_cache = {true, generation, std::move(bits)};
}

}  // namespace quon::runtime
