// The runtime's record of one virtual list: row keys in order, each row's measured or
// estimated height, lazily rebuilt prefix sums, the mounted window and an anchor that keeps
// a visible row in place while heights above it change. Every position query is a binary
// search over the sums, so the cost of a frame follows the viewport, not the list length.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/row_source.h"
#include "quon/element/vocabulary.h"
#include "quon/layout/compact_style.h"

namespace quon::element {

class VirtualList {
 public:
  struct Row {
    std::optional<float> measured;
    uint64_t index = 0;
  };
  // (key, top offset) of the anchored row.
  using Anchor = std::pair<std::string, float>;

  // Borrowed prefix sums: entry i is the sum of (height + gap) over the rows before i.
  class Sums {
   public:
    explicit Sums(const VirtualList& list) : list_(list) { ++list_.borrows_; }
    ~Sums() { --list_.borrows_; }
    Sums(const Sums&) = delete;
    Sums& operator=(const Sums&) = delete;
    const std::vector<float>& operator*() const { return list_.sums_; }
    const std::vector<float>* operator->() const { return &list_.sums_; }

   private:
    const VirtualList& list_;
  };

  uint64_t build_word = 0;  // reset by set_keys
  std::vector<std::string> keys;
  std::vector<uint64_t> stamps;  // the stamp at which each row's key first appeared
  std::vector<float> heights;
  std::vector<std::string> pinned;  // rows kept mounted when near the window
  std::string viewport_path;        // key path of the list's scroll viewport
  uint8_t viewport_mode = 2;        // the viewport's mode as the view declared it
  std::optional<uint64_t> row_set;  // the row-set identity the keys were taken with
  Rc<RowSource> source;             // rows built by the list, kept for the remount path
  bool from_source = false;
  // Where the rows sit: the nearest selectable ancestor, whether an ancestor is disabled, and
  // whether the list or an ancestor is hidden (its rows then take no part in the selection).
  std::optional<std::string> selection_scope;
  bool inherited_input = false;
  bool no_select = false;
  // Rows built as children but outside the window, by row index, until the next pass.
  std::map<uint64_t, El> parked;
  // The first child row that takes focus when the stack hands focus to its rows.
  std::optional<std::string> focus_row;
  std::optional<Anchor> anchor;
  std::unordered_map<std::string, Row> rows;
  std::unordered_set<std::string> mounted;
  std::unordered_set<std::string> previous;
  uint64_t window_start = 0, window_end = 0;
  // The rows [first, end) last reported to the list's visible-rows callback; none until then.
  std::optional<std::pair<uint64_t, uint64_t>> reported;
  float window_top = 0;
  float below = 0;
  float estimate = 0;
  float viewport = 0;
  float list_top = 0;
  float pad_top = 0, pad_bottom = 0;
  float gap = 0;
  bool keys_changed = false;
  bool kept_rows = false;
  bool flinging = false;
  bool sums_dirty = false;

  void set_estimate(float e);
  // Installs the row keys (a repeated key keeps its first row); returns the anchor to keep in
  // place when asked to.
  std::optional<Anchor> set_keys(std::vector<std::string> new_keys, uint64_t stamp,
                                 bool keep_anchor, float offset);
  std::optional<uint64_t> set_height(const std::string& key, float height);
  float height(const std::string& key) const;
  bool has(const std::string& key) const { return rows.contains(key); }
  std::optional<uint64_t> index_of(const std::string& key) const;

  Sums sums() const;
  float prefix(uint64_t i) const;   // the top of row i; the content height for i = n
  float row_end(uint64_t i) const;  // the bottom of row i - 1
  float max_offset() const;

  std::pair<uint64_t, uint64_t> visible_range(bool pinned_to_end, float offset) const;
  std::optional<Anchor> row_at(float offset) const;
  bool needs_window(bool pinned_to_end, float offset) const;
  float hold(bool pinned_to_end, float offset);
  float select(bool pinned_to_end, const std::unordered_set<std::string>* cheap, float offset);
  float spare(bool pinned_to_end, float offset) const;
  float anchor_delta() const;
  bool mounts_quietly(uint64_t index, uint64_t generation);

 private:
  uint64_t count() const { return keys.size(); }
  void rebuild() const;
  const std::vector<float>& fresh_sums() const;
  float top(uint64_t i) const;
  float bottom(uint64_t i) const;
  uint64_t first_below(float y) const;
  uint64_t rows_above(float y) const;
  std::pair<uint64_t, uint64_t> keep_range(float y) const;
  std::optional<Anchor> anchor_at(float y) const;
  float set_window(uint64_t start, uint64_t end);

  mutable std::vector<float> sums_;
  mutable int borrows_ = 0;
};

namespace virtual_list {

// The available heights of a virtual stack's children: in a flex column, each in-flow child
// gets what the fixed heights of its siblings leave.
struct ChildBounds {
  float height = 0;
  float inner = 0;
  float fixed_sum = 0;
  bool column = false;

  static float of(const ChildBounds& bounds, const El& child);
};

ChildBounds child_bounds(const layout::CompactStyle& list, bool unbounded,
                         std::span<const El> children, float available);
// The list's own height limit: its fixed height, else what is available, within its minimum
// and maximum heights.
float height_bound(const layout::CompactStyle& list, float available);
// The row gap of a flex column that does not wrap, else 0.
float gap_y(const layout::CompactStyle& list);

}  // namespace virtual_list

}  // namespace quon::element
