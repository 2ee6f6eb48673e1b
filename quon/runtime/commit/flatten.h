// Flatten: the depth-first walk that turns a freshly built element tree into node records,
// giving each its key path and NodeId, settling what elements inherit from their ancestors
// and taking over the key path storage of unchanged old records.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/memo.h"
#include "quon/runtime/commit/key_path.h"
#include "quon/runtime/commit/layout_store.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit::flatten {

// (old index, new index) of a record whose old counterpart was taken over.
using Match = std::pair<uint32_t, uint32_t>;

// The new table as a walk writes it: records [0, size()) are new. Written over the old table
// in place, the storage past them still holds the old records not reached yet, and each old
// record passed goes to `passed` (moved there, or as its placeholder when it stays new), so
// that `passed` ends as the old table with placeholders, as a walk into a new table leaves it.
// Records `passed` holds at the start (an earlier walk's placeholders) are written over.
class Out {
 public:
  // Appends to `table`.
  explicit Out(std::vector<Node>& table) : table_(table), size_(table.size()) {}
  // Writes over `table`, whose records are the old table; the places of `passed` that end
  // holding whole old records rather than placeholders are listed in `whole`.
  Out(std::vector<Node>& table, std::vector<Node>& passed, std::vector<uint32_t>& whole);
  Out(const Out&) = delete;
  Out& operator=(const Out&) = delete;

  size_t size() const { return size_; }
  Node& operator[](size_t i) { return table_[i]; }
  const Node& operator[](size_t i) const { return table_[i]; }
  std::span<const Node> first(size_t n) const { return {table_.data(), n}; }
  bool in_place() const { return passed_ != nullptr; }
  size_t old_size() const { return old_count_; }

  // Appends a default record.
  Node& emplace_back();
  // Appends a record moved from elsewhere (appending only).
  Node& emplace_back(Node&& rec);
  // In place: the old record at `index`, wherever it lies now.
  Node& old(size_t index) { return index < passed_count_ ? (*passed_)[index] : table_[index]; }
  // In place: appends the old record at `index`, which stays where it lies when that is the
  // next place and else moves, leaving its placeholder.
  Node& take_old(size_t index);
  // In place: appends the `count` old records from the next place on, which stay where they
  // lie, each leaving its placeholder.
  void keep_run(size_t count);
  // In place: passes the old records not reached and drops the storage past the new ones.
  void finish();
  // The old records `take_old` found at their places.
  size_t stayed() const { return stayed_; }

 private:
  // Passes an old record whole, or as its placeholder, to the next place of `passed`.
  void pass(Node&& rec);
  void pass_placeholder(const Node& rec);

  std::vector<Node>& table_;
  std::vector<Node>* passed_ = nullptr;
  std::vector<uint32_t>* whole_ = nullptr;
  size_t passed_count_ = 0;
  size_t size_ = 0;
  size_t old_count_ = 0;
  size_t stayed_ = 0;
};

// What one walk carries besides its arguments. The old table is read only, except that the
// key path storage of taken-over records moves into the new ones.
struct State {
  std::string path;  // the key path of the element being walked
  std::span<Node> old;
  size_t cursor = 0;
  bool take_over = true;
  std::vector<Match> matches;
  PathIds* ids = nullptr;
  const NodeMap<uint32_t>* id_index = nullptr;  // ids to old indices
  LayoutStore* store = nullptr;                 // every node registers its style here
  // Memoised subtrees: the spans the memo cache recorded at the last commit, the entries this
  // walk records for the next one, and the spans it restored from the old table.
  const quon::memo_reuse::FlatSpans* flat_spans = nullptr;
  std::vector<quon::memo_reuse::PendingFlat> memo_entries;
  std::vector<quon::memo_reuse::ReusedSpan> reused;
  // Set while a walk writes over the old table: `old` is then read through it.
  Out* in_place = nullptr;
  size_t stayed = 0;  // the last walk's restored records that stayed where they lay
  // The table the last walk over the old table passed (its data and size, to know it again),
  // and its places that hold whole old records; once retired, its placeholders are kept in
  // `spare_passed` for the next such walk to write over field by field.
  const Node* passed_data = nullptr;
  size_t passed_size = 0;
  std::vector<uint32_t> passed_whole;
  std::vector<Node> spare_passed;

  Node& old_at(size_t index) { return in_place ? in_place->old(index) : old[index]; }
  const Node& old_at(size_t index) const { return in_place ? in_place->old(index) : old[index]; }
  size_t old_size() const { return in_place ? in_place->old_size() : old.size(); }
};

// How a child stands to a horizontally scrolling viewport above it.
inline constexpr uint8_t kOnlyScrollContent = 0;     // its only child
inline constexpr uint8_t kSeveralScrollContent = 1;  // one of its children
inline constexpr uint8_t kNoScrollContent = 2;

// What a parent hands each child.
struct Down {
  std::optional<uint32_t> parent;
  uint32_t sibling = 0;
  uint8_t layout_kind = 0;
  bool row_parent = true;
  std::array<float, 2> spring{0.3f, 0.0f};  // duration, bounce
  float scale = 1;
  uint8_t scroll_content = kNoScrollContent;
  bool align = false;  // scroll content of a viewport that scrolls both ways: aligned to start
};

struct Result {
  uint32_t slot = 0;
  bool changed = true;
};

// The walk's entry for a root element or a list row.
Result flatten_with_buf(El&& el, const Down& down, std::vector<Node>& out, State& state);
// Flattens an element and its subtree, moving the element's parts into the records.
Result flatten_el(El el, const Down& down, std::vector<Node>& out, State& state);
// The same for an element that stays inside a memoised part: its parts are shared or copied.
Result flatten_el_ref(const El& el, const Down& down, std::vector<Node>& out, State& state);
Result flatten_el_ref(const El& el, const Down& down, Out& out, State& state);

// The key path text for the new record at `index` and its id: taken over from the old record
// at the cursor or with the path's id when allowed, else a copy with the interned id.
std::pair<std::string, NodeId> intern_path(std::string_view path, uint32_t index, State& state);

// Appends "/" unless the buffer is empty, then the key or "#" and the index.
void push_segment(std::string& buf, const std::optional<std::string>& key, uint32_t index);
// The key path of a child without the shared buffer; an empty parent makes a root's path.
std::string node_path(std::string_view parent, const std::optional<std::string>& key,
                      uint32_t index);

// Flattens a whole tree into `out` (cleared first, room for the old table and at least 32
// records) and leaves `id_index` describing the new list. With a layout store, the store is
// reset first, every node registers in it, and the slots of vanished nodes are released.
// Returns the root's result. The tree is walked where it is and left to the caller to drop.
// `in_place` counts the leading old records the index maps to their own places.
Result flatten_tree(El&& root, float scale, std::span<Node> old, PathIds& ids,
                    NodeMap<uint32_t>& id_index, std::vector<Node>& out, State& state,
                    LayoutStore* store = nullptr, size_t in_place = 0);

// The same, written over the old table's storage: afterwards `table` holds the old table with
// a placeholder for every record the new one took (as `old` after `flatten_tree`) and `out`
// the new list, whose records of subtrees restored at their old places never moved.
Result flatten_tree_in_place(El&& root, float scale, std::vector<Node>& table, PathIds& ids,
                             NodeMap<uint32_t>& id_index, std::vector<Node>& out, State& state,
                             LayoutStore* store = nullptr, size_t in_place = 0);

// Takes the retired table `old` into the state when it is the one the last walk over the old
// table passed, leaving `old` empty: its whole records are cleared, its placeholders kept for
// the next walk to write over. False (and `old` untouched) for any other table.
bool keep_passed(State& state, std::vector<Node>& old);

// Whether a walk over an old table of `old_size` records should write over it: where the last
// walk brought at least half of its records back from the table before. Elsewhere every old
// record would be moved aside only to make room.
bool writes_over(const State& state, size_t old_size);

// Gives every taken-over key path back to its old record, so that a thrown-away pass leaves
// the old table whole.
void restore_taken_paths(std::span<Node> old, std::span<Node> fresh, std::span<const Match> m);

// The layout style of an aspect-fit element before it is fitted: its maximum size as its size,
// free to grow and shrink, stretched across, with a zero basis along the parent's main axis
// when that axis has no maximum.
layout::CompactStyle fit_style(const layout::CompactStyle& style, bool row_parent);
// The style of an aspect-fit element offered (width, height): the largest size of that ratio
// inside it, fixed, neither growing nor shrinking. A NaN extent is ignored.
layout::CompactStyle fitted(const layout::CompactStyle& style, float ratio, float width,
                            float height);

// Width over height of the pixel source's size; 0 while either is 0.
float pixel_ratio(const Pixels& pixels);

// Maps every node's id to its index in the table.
void rebuild_id_index(NodeMap<uint32_t>& id_index, std::span<const Node> nodes);
// Brings an index that describes `old` (or already `nodes`) to describe `nodes`, touching
// only the entries that differ; the result equals a rebuild from `nodes`. The index must map
// each of the first `in_place` old records to its own place: a new record with the same id
// at that place is then not looked up, and the records of `reused` spans that kept their ids
// at their places there are not read at all.
void update_id_index(NodeMap<uint32_t>& id_index, std::span<const Node> old,
                     std::span<const Node> nodes, size_t in_place = 0,
                     std::span<const quon::memo_reuse::ReusedSpan> reused = {});

}  // namespace quon::runtime::commit::flatten
