// A lazily built index over one node table: from element keys to the nodes that bear them and
// from mark names to the nodes that carry them. It is built only when it pays (a batch of more
// than 8 queries, or the same table prepared twice in a row); otherwise callers scan.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::runtime::commit {

// A node table as the index knows it: the runtime's table generation, node count and storage.
struct TableStamp {
  uint64_t generation = 0;
  size_t count = 0;
  const Node* address = nullptr;
  friend bool operator==(const TableStamp&, const TableStamp&) = default;
};

uint64_t key_hash(std::string_view text);

struct KeyIndex {
  static constexpr size_t kBatch = 8;
  static constexpr uint32_t kEnd = 0xFFFFFFFF;

  bool built = false;
  TableStamp built_for;
  bool seen = false;
  TableStamp last_seen;
  std::vector<int32_t> next_same_key;
  std::vector<std::pair<uint32_t, uint32_t>> mark_chain;  // node index, next entry
  std::unordered_map<uint64_t, uint32_t> by_key;
  std::unordered_map<uint64_t, uint32_t> by_mark;
  // Only equality of hashes is used, so tests may make every key collide.
  uint64_t (*hash)(std::string_view) = &key_hash;

  // An index built for one batch of queries; its `built` flag stays clear.
  static KeyIndex of(std::span<const Node> nodes);
  // Rebuilds the data for the table, reusing the lists and maps; leaves `built` alone.
  void build(std::span<const Node> nodes);
  // Rebuilds when the table is new to the index and the batch is large or the table was the
  // last one prepared; records the call either way.
  void prepare(std::span<const Node> nodes, uint64_t generation, size_t expected_queries);
  // Whether the index may answer for this table.
  bool usable_for(std::span<const Node> nodes, uint64_t generation) const {
    return built && built_for == TableStamp{generation, nodes.size(), nodes.data()};
  }

  // The first node in table order that the query names.
  std::optional<uint32_t> first(std::span<const Node> nodes, std::string_view query) const;
  // The nodes carrying a mark named by the name or one of its "/"-suffixes, ascending.
  std::vector<uint32_t> marked(std::string_view name) const;

  // The query's "/"-suffixes looked up as keys; the smallest confirmed node index.
  static std::optional<uint32_t> first_by_segments(const KeyIndex& index,
                                                   std::span<const Node> nodes,
                                                   std::string_view query);

 private:
  std::optional<uint32_t> first_for_key(std::span<const Node> nodes, std::string_view query,
                                        std::string_view key) const;
};

namespace key_index {

// Whether the query names the node: its key is the query or a "/"-suffix of it, and the
// query's keyed segments select the node's key path.
bool names(const Node& node, std::string_view query);
// The answer of KeyIndex::first by a linear scan.
std::optional<uint32_t> scan_first(std::span<const Node> nodes, std::string_view query);

}  // namespace key_index

}  // namespace quon::runtime::commit
