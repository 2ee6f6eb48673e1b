// The commit driver's scans and lookups around the input state of the node table: whether a
// range rules out the fast paths, which histories stay listed, which nodes are leaving, and
// the node of a key path.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quon/edit/text_edit.h"
#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::commit {

namespace nodes {

// True when no node of the range has a rare part with an aspect fit, pixel aspect or
// fitted anchor, or text that is secure or concealed: the range is then used up. False at
// the first node that has one, with the range left right after it. An empty range is true.
bool any_interactive(std::span<const Node>& range);
// The same scan with the rare-part settings alone.
bool any_interactive_rare(std::span<const Node>& range);

}  // namespace nodes

// Drops, in place and keeping the order, the listed histories that are empty or gone and
// those still held by a node's editor or a kept input state.
void retain_input_states(std::vector<std::weak_ptr<edit::History>>& histories,
                         std::span<const Node> table,
                         const std::unordered_map<std::string, edit::TextEdit>& kept);

// The ids of the range's leaving nodes, in table order.
std::vector<NodeId> live_keys(const Core& rt, std::span<const Node> range);

// The node of a key path through the runtime's maps, when that node still carries the path.
std::optional<uint32_t> index_by_key(const Core& rt, std::string_view key);

}  // namespace quon::runtime::commit
