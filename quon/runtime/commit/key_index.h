// An index from key paths to node indices, stamped with the table it was built for; callers
// use it only while the stamp matches the present table, and scan otherwise.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::runtime::commit {

struct KeyIndex {
  std::unordered_map<std::string, std::vector<uint32_t>> by_key;
  bool valid = false;
  uint64_t generation = 0;
  size_t count = 0;
  const Node* table = nullptr;

  bool matches(std::span<const Node> nodes, uint64_t gen) const {
    return valid && generation == gen && count == nodes.size() && table == nodes.data();
  }
};

}  // namespace quon::runtime::commit
