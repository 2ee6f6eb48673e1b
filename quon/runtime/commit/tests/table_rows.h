// A node table reduced to what two tables must agree on: path, id, parent and placed box.
#pragma once

#include <array>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::runtime::commit {

struct Row {
  std::string path;
  NodeId id;
  std::optional<uint32_t> parent;
  std::array<float, 4> placed;
  friend bool operator==(const Row&, const Row&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Row& r) {
    return os << r.path << " #" << r.id << " (" << r.placed[0] << ", " << r.placed[1] << ", "
              << r.placed[2] << ", " << r.placed[3] << ")";
  }
};

inline std::vector<Row> rows(std::span<const Node> table) {
  std::vector<Row> out;
  for (const Node& n : table)
    out.push_back({n.key_path, n.id, n.parent, n.placed});
  return out;
}

}  // namespace quon::runtime::commit
