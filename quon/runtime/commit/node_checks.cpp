// Scans and lookups of the node table for the commit driver.
#include "quon/runtime/commit/node_checks.h"

#include <algorithm>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"

namespace quon::runtime::commit {

namespace {

// Settings whose nodes a fast commit could not carry over as they are: their size depends on
// the layout around them, or their text must not be copied.
bool rare_part_passes(const Node& n) {
  if (!n.cold) return false;
  return n.cold->fit || n.cold->aspect_from_pixels.flag != 0 ||
         (n.cold->anchor && n.cold->anchor->fit);
}

bool text_part_passes(const Node& n) {
  return n.text && (n.text->input_secure != 0 || n.text->concealed);
}

template <typename Passes>
bool scan(std::span<const Node>& range, Passes passes) {
  for (size_t i = 0; i < range.size(); ++i) {
    if (!passes(range[i])) continue;
    range = range.subspan(i + 1);
    return false;
  }
  range = range.subspan(range.size());
  return true;
}

}  // namespace

bool nodes::any_interactive(std::span<const Node>& range) {
  return scan(range, [](const Node& n) { return rare_part_passes(n) || text_part_passes(n); });
}

bool nodes::any_interactive_rare(std::span<const Node>& range) {
  return scan(range, rare_part_passes);
}

void retain_input_states(std::vector<std::weak_ptr<edit::History>>& histories,
                         std::span<const Node> table,
                         const std::unordered_map<std::string, edit::TextEdit>& kept) {
  const auto drop = [&](const std::weak_ptr<edit::History>& entry) {
    const std::shared_ptr<edit::History> alive = entry.lock();
    if (!alive) return true;
    for (const Node& n : table)
      if (n.input && n.input->edit.matches_history(alive.get())) return true;
    for (const auto& [key, edit] : kept)
      if (edit.matches_history(alive.get())) return true;
    return false;
  };
  histories.erase(std::remove_if(histories.begin(), histories.end(), drop), histories.end());
}

std::vector<NodeId> live_keys(const Core& rt, std::span<const Node> range) {
  std::vector<NodeId> leaving;
  for (const Node& n : range) {
    if (!rt.scene.leaving(n.id, n.scene_slot)) continue;
    if (leaving.empty()) leaving.reserve(4);
    leaving.push_back(n.id);
  }
  return leaving;
}

std::optional<uint32_t> index_by_key(const Core& rt, std::string_view key) {
  const auto id = rt.path_ids.path_ids.find(key);
  if (id == rt.path_ids.path_ids.end()) return std::nullopt;
  const auto at = rt.commit_state.id_index.find(id->second);
  if (at == rt.commit_state.id_index.end() || at->second >= rt.nodes.size()) return std::nullopt;
  const Node& n = rt.nodes[at->second];
  if (n.id != id->second || n.key_path != key) return std::nullopt;
  return at->second;
}

}  // namespace quon::runtime::commit
