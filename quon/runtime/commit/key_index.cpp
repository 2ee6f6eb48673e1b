// Building and querying the key index, and the scan it stands in for.
#include "quon/runtime/commit/key_index.h"

#include <algorithm>
#include <functional>

#include "quon/element/text_spec.h"
#include "quon/runtime/motion/flight.h"

namespace quon::runtime::commit {

namespace {

// The mark names a node's text part carries. The text part keeps no mark records yet, so
// every node carries none and the mark chains stay empty.
// Calls f on the name of every named mark of the node's text.
template <class F>
void each_mark_name(const Node& node, F&& f) {
  if (!node.text) return;
  for (const TextMark& mark : node.text->marks) {
    if (mark.name) f(std::string_view(*mark.name));
  }
  // Named highlights are found by their names too.
  for (const text::TextHighlight& h : node.text->highlights) {
    if (h.label) f(std::string_view(*h.label));
  }
}

// Calls f on the query and then on each suffix that follows a "/", left to right, until f
// returns true.
template <class F>
void each_suffix(std::string_view query, F&& f) {
  if (f(query)) return;
  for (size_t at = query.find('/'); at != std::string_view::npos; at = query.find('/', at + 1)) {
    if (f(query.substr(at + 1))) return;
  }
}

// A query that is the node's own key selects it even when the key looks like an unkeyed
// segment ("#3"); otherwise the query's keyed segments must select the key path.
bool selects(const Node& node, std::string_view query) {
  return query == *node.key || motion::flight::selects(query, node.key_path, std::nullopt);
}

}  // namespace

uint64_t key_hash(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

KeyIndex KeyIndex::of(std::span<const Node> nodes) {
  KeyIndex index;
  index.build(nodes);
  return index;
}

void KeyIndex::build(std::span<const Node> nodes) {
  built = false;
  by_key.clear();
  by_mark.clear();
  mark_chain.clear();
  next_same_key.assign(nodes.size(), -1);
  for (size_t i = nodes.size(); i-- > 0;) {
    const Node& node = nodes[i];
    if (!node.key) continue;
    auto [it, fresh] = by_key.try_emplace(hash(*node.key), uint32_t(i));
    if (!fresh) {
      next_same_key[i] = int32_t(it->second);
      it->second = uint32_t(i);
    }
  }
  // Chains are prepended to, so the nodes are visited last to first to list them in order.
  for (size_t i = nodes.size(); i-- > 0;) {
    each_mark_name(nodes[i], [&](std::string_view name) {
      auto [it, fresh] = by_mark.try_emplace(hash(name), kEnd);
      if (it->second != kEnd && mark_chain[it->second].first == i) return;
      mark_chain.emplace_back(uint32_t(i), it->second);
      it->second = uint32_t(mark_chain.size() - 1);
    });
  }
}

void KeyIndex::prepare(std::span<const Node> nodes, uint64_t generation, size_t expected) {
  const TableStamp stamp{generation, nodes.size(), nodes.data()};
  const bool current = built && built_for == stamp;
  if (!current && (expected > kBatch || (seen && last_seen == stamp))) {
    build(nodes);
    built = true;
    built_for = stamp;
  }
  seen = true;
  last_seen = stamp;
}

std::optional<uint32_t> KeyIndex::first_for_key(std::span<const Node> nodes, std::string_view query,
                                                std::string_view key) const {
  const auto it = by_key.find(hash(key));
  if (it == by_key.end()) return std::nullopt;
  for (int32_t i = int32_t(it->second); i >= 0; i = next_same_key[size_t(i)]) {
    const Node& node = nodes[size_t(i)];
    if (*node.key == key && selects(node, query)) return i;
  }
  return std::nullopt;
}

std::optional<uint32_t> KeyIndex::first(std::span<const Node> nodes, std::string_view query) const {
  std::optional<uint32_t> best = first_for_key(nodes, query, query);
  const std::optional<uint32_t> by_segments = first_by_segments(*this, nodes, query);
  if (by_segments && (!best || *by_segments < *best)) best = by_segments;
  return best;
}

std::optional<uint32_t> KeyIndex::first_by_segments(const KeyIndex& index,
                                                    std::span<const Node> nodes,
                                                    std::string_view query) {
  std::optional<uint32_t> best;
  for (size_t at = query.find('/'); at != std::string_view::npos; at = query.find('/', at + 1)) {
    const auto found = index.first_for_key(nodes, query, query.substr(at + 1));
    if (found && (!best || *found < *best)) best = found;
  }
  return best;
}

std::vector<uint32_t> KeyIndex::marked(std::string_view name) const {
  std::vector<uint32_t> out;
  each_suffix(name, [&](std::string_view candidate) {
    const auto it = by_mark.find(hash(candidate));
    if (it == by_mark.end()) return false;
    for (uint32_t e = it->second; e != kEnd; e = mark_chain[e].second)
      out.push_back(mark_chain[e].first);
    return false;
  });
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace key_index {

bool names(const Node& node, std::string_view query) {
  if (!node.key) return false;
  bool keyed = false;
  each_suffix(query, [&](std::string_view candidate) { return keyed = (*node.key == candidate); });
  return keyed && selects(node, query);
}

std::optional<uint32_t> scan_first(std::span<const Node> nodes, std::string_view query) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (names(nodes[i], query)) return uint32_t(i);
  }
  return std::nullopt;
}

}  // namespace key_index

}  // namespace quon::runtime::commit
