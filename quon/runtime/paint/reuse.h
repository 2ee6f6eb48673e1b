// Reuse of a subtree's records: what a build keeps of each subtree it painted, so that the next
// build may copy the records of a subtree none of whose inputs changed instead of walking it.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "quon/motion/scene/scene.h"
#include "quon/runtime/paint/display_list.h"
#include "quon/runtime/paint/placement.h"
#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::apply {
struct CleanSpan;
}  // namespace quon::runtime::apply

namespace quon::runtime::paint {

// A subtree as a build painted it: its records and hit entries (ranges of the lists), its node
// count and parent, the glyphs it drew and whether another build may copy it.
struct SubtreeRun {
  uint32_t first = 0, end = 0;
  uint32_t first_hit = 0, end_hit = 0;
  uint32_t size = 0;
  std::optional<uint32_t> parent;
  uint64_t glyphs = 0;
  uint32_t pages = 0;  // the glyph pages its records draw from, as the pinned-page set
  bool reusable = false;
};

// What a build knows of a node's inputs against the last build's.
enum class Since : uint8_t {
  kChanged,  // another table record, or a property of it is moving
  kSame,     // the same table record; the scene changed neither its presented record nor its
             // property values since
  kWritten,  // the same table record; its presented record and hover amount must be compared
};

struct Reuse {
  // Off: every build walks every node (a check against reuse).
  bool enabled = true;
  // The last build recorded its runs, with the node stamp, modal node and default focus ring
  // it read.
  bool recorded = false;
  uint64_t outer = 0;
  std::optional<uint32_t> modal, ring;
  std::vector<SubtreeRun> runs;                    // by node index, as the last build left them
  uint32_t pages = 0;                              // the glyph pages of the last build's runs
  std::vector<quon::motion::Presented> presented;  // by node index, what the last build read
  // By node index, the hover amount the last build read of a node that follows the pointer, NaN
  // for others: hover comes on without motion, and a still pointer may change it.
  std::vector<float> hover;
  std::vector<Instance> old_paint;  // the last build's list, while a build copies it
  std::vector<Hit> old_hits;
  // The lengths the last build left its lists at: a list changed since is not copied from.
  size_t list_size = 0, hit_count = 0;
  // This build's view: per node what changed of its inputs since, and where the run of
  // unchanged nodes from it ends; whether the state it hands to its children is the one it
  // handed then; subtree sizes.
  std::vector<Since> since;
  std::vector<uint32_t> same_until;
  std::vector<uint8_t> inh_same;
  std::vector<uint32_t> sizes;
  // Totals over the runtime's life, for tests and tooling.
  uint64_t reused_nodes = 0;
  uint64_t reused_subtrees = 0;
  uint64_t reused_unlooked = 0;  // subtrees copied on the one check at their root
  uint64_t parents_read = 0;     // by the subtree sizes
};

// The nodes of the table for which `has` holds, in table order, as `kept` holds them for the
// table it was made for; after one commit carried over its clean spans (whose records are the
// last table's), looking only at the nodes outside them; else, or with `walk_all`, looking at
// every node.
const std::vector<uint32_t>& kept_nodes(const Core& rt, KeptNodes& kept, bool (*has)(const Node&),
                                        bool walk_all);

// Whether the last build's id list (`last_build_ids`) lists the table's node ids in order.
// After one commit since that build, the nodes of the commit's clean spans are records that
// build listed: their ids are read from the list itself and only the other nodes are read;
// else, or with `walk_all`, every node is read.
bool ids_listed(const Core& rt, bool walk_all);

// Lists the table's node ids as the build's id list, taking those of the commit's clean spans
// from the list the last build left (as `ids_listed` reads them). Adds the nodes read to `read`.
void list_build_ids(Core& rt, bool walk_all, uint64_t& read);

// Fills `sizes` with the node count of each subtree of a table in depth-first order; false when
// the table is not in that order. `kept`: spans of whole subtrees, in table order, whose sizes
// `sizes` holds at the spans' old places (the clean spans of the commit since it was filled): of
// their nodes only the subtree roots' parents are read. Adds the parents read to `read`.
bool subtree_sizes(const Core& rt, std::vector<uint32_t>& sizes,
                   std::span<const apply::CleanSpan> kept, uint64_t& read);

// Node ids asked for often: a sorted list behind a bit filter that turns most others away.
class IdSet {
 public:
  void assign(std::span<const NodeId> a, std::span<const NodeId> b);
  bool empty() const { return sorted_.empty(); }
  // Whether the id may be in the set: false only for ids that are not.
  bool may_hold(NodeId id) const {
    const uint32_t bit = bit_of(id);
    return (filter_[bit / 64] >> (bit % 64) & 1) != 0;
  }
  bool holds(NodeId id) const;

 private:
  static uint32_t bit_of(NodeId id) {
    return uint32_t((uint64_t(id) * 0x9E3779B97F4A7C15ull) >> 54);  // 1,024 bits
  }
  uint64_t filter_[16] = {};
  std::vector<NodeId> sorted_;
};

// Fills `since` for each node. Its table record is the one the last build read for all nodes
// when no commit came since, for the nodes of the commit's clean spans that kept their index
// after one commit, for none otherwise; of those, a node with a running track counts as
// changed, and one listed in `written` (every one when `written` is none) as written. False
// when no record is the last build's.
bool unchanged_records(const Core& rt, const std::optional<std::span<const NodeId>>& written,
                       std::vector<Since>& since);

// Fills `until` with, for each node, the end of the run of nodes from it that are the same.
void same_runs(std::span<const Since> since, std::vector<uint32_t>& until);

// Byte equality of two trivially copyable values without padding: equal bytes are equal values
// bit for bit (-0 and 0 differ, a NaN equals itself). A value with padding or an optional is
// compared field by field, since copies need not carry the bytes between fields.
template <class T>
bool same_bits(const T& a, const T& b) {
  static_assert(std::is_trivially_copyable_v<T>);
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// An empty optional's payload bytes are not its value.
template <class T>
bool same_bits(const std::optional<T>& a, const std::optional<T>& b) {
  return a.has_value() == b.has_value() && (!a || same_bits(*a, *b));
}

// `same_bits` of each pair of fields.
template <class... T>
bool same_fields(const std::tuple<const T&...>& a, const std::tuple<const T&...>& b) {
  return [&]<size_t... I>(std::index_sequence<I...>) {
    return (same_bits(std::get<I>(a), std::get<I>(b)) && ...);
  }
  (std::index_sequence_for<T...>{});
}

// A presented record's fields, bit for bit.
bool same_bits(const quon::motion::Presented& a, const quon::motion::Presented& b);

}  // namespace quon::runtime::paint
