// Building key paths and interning them into ids.
#include "quon/runtime/commit/key_path.h"

#include <fmt/format.h>

namespace quon::runtime::commit {

void append_segment(std::string& path, const std::optional<std::string>& key, uint32_t sibling) {
  if (key) {
    path.append(*key);
    return;
  }
  path.push_back('#');
  fmt::format_to(std::back_inserter(path), "{}", sibling);
}

std::string root_path(const std::optional<std::string>& key) {
  std::string path;
  append_segment(path, key, 0);
  return path;
}

std::string key_path(std::string_view parent, const std::optional<std::string>& key,
                     uint32_t sibling) {
  std::string path(parent);
  path.push_back('/');
  append_segment(path, key, sibling);
  return path;
}

NodeId intern_path(PathIds& ids, std::string_view path) {
  if (auto it = ids.path_ids.find(path); it != ids.path_ids.end()) return it->second;
  const NodeId id = ids.next_node_id++;
  ids.path_ids.emplace(std::string(path), id);
  return id;
}

}  // namespace quon::runtime::commit

namespace quon::runtime::commit::key_paths {

std::vector<std::string_view> parent(std::optional<std::string_view> path) {
  std::vector<std::string_view> paths;
  if (!path) return paths;
  paths.reserve(4);
  paths.push_back(*path);
  for (std::string_view rest = *path; rest.find('/') != std::string_view::npos;) {
    rest = rest.substr(0, rest.rfind('/'));
    paths.push_back(rest);
  }
  return paths;
}

bool below(std::string_view path, std::string_view key) {
  return path.size() > key.size() && path[key.size()] == '/' && path.starts_with(key);
}

std::optional<size_t> position_of(std::span<const std::string> list, std::string_view s) {
  const auto it = std::ranges::find(list, s);
  if (it == list.end()) return std::nullopt;
  return size_t(it - list.begin());
}

}  // namespace quon::runtime::commit::key_paths
