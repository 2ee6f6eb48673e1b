// Key paths and the NodeIds interned from them: a key path keeps its id for as long as the
// runtime remembers it, and an id is never given to a second key path.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quon/motion/ids.h"

namespace quon::runtime::commit {

using quon::motion::NodeId;

// Appends a segment: the own key, or "#" and the position among the siblings (from 0).
void append_segment(std::string& path, const std::optional<std::string>& key, uint32_t sibling);

// The root's key path: its segment alone.
std::string root_path(const std::optional<std::string>& key);
// A child's key path: the parent's, "/" and the child's segment.
std::string key_path(std::string_view parent, const std::optional<std::string>& key,
                     uint32_t sibling);

struct PathIds {
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, NodeId, Hash, std::equal_to<>> path_ids;
  NodeId next_node_id = 1;  // 0 stays free for "no node"
};

// The id of a key path: the one it was given before, else the next unused one.
NodeId intern_path(PathIds& ids, std::string_view path);

}  // namespace quon::runtime::commit

namespace quon::runtime::commit::key_paths {

// The path itself, then each ancestor path from the nearest to the outermost; empty for none.
std::vector<std::string_view> parent(std::optional<std::string_view> path);

// Whether `path` lies below `key`: it begins with the key followed by "/".
bool below(std::string_view path, std::string_view key);

// Whether some path of the range lies below `key`; the key itself does not count.
template <std::ranges::input_range Paths>
bool any_below(const Paths& paths, std::string_view key) {
  return std::ranges::any_of(paths, [key](std::string_view p) { return below(p, key); });
}

// The position of the first entry equal to `s`; none when it is absent.
std::optional<size_t> position_of(std::span<const std::string> list, std::string_view s);

}  // namespace quon::runtime::commit::key_paths
