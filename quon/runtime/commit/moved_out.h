// The record a node leaves behind in the retained table when it moves to a new one, the parts
// of a moved record that belong to the old layout, and the record of a pass that moved them.
#pragma once

#include <cstring>
#include <type_traits>
#include <vector>

#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit {

struct Measurement;

// What stays where a record moved out: its identity, old rectangles and the plain values that
// describe its old motion, enough to find and draw its old place; nothing that owns state.
Node placeholder(const Node& n);
// Rebuilds the record at `place`, whose contents were moved into `moved`, as its placeholder.
void leave_placeholder(Node& place, const Node& moved);

namespace moved_out_detail {

// Writes only a value whose bytes differ.
template <class T>
void set_bytes(T& to, const T& from) {
  static_assert(std::is_trivially_copyable_v<T>);
  if (std::memcmp(&to, &from, sizeof(T)) != 0) to = from;
}

}  // namespace moved_out_detail

// Writes the placeholder of `n` over `p`, itself a placeholder: only the fields a placeholder
// holds (those `placeholder` copies), and only those that differ, so that a placeholder
// refilled with what it holds already leaves its memory clean.
inline void refill_placeholder(Node& p, const Node& n) {
  using moved_out_detail::set_bytes;
  // In the record's order: the first two lines of each.
  set_bytes(p.parent, n.parent);
  set_bytes(p.id, n.id);
  set_bytes(p.layout_slot, n.layout_slot);
  set_bytes(p.placed_run, n.placed_run);
  set_bytes(p.no_motion, n.no_motion);
  set_bytes(p.disabled, n.disabled);
  set_bytes(p.scale_active, n.scale_active);
  set_bytes(p.group_rest_running, n.group_rest_running);
  set_bytes(p.spring, n.spring);
  set_bytes(p.rect, n.rect);
  set_bytes(p.abs, n.abs);
  set_bytes(p.placed, n.placed);
  set_bytes(p.content_inset, n.content_inset);
}

// Appends the placeholder of `n` to `to`.
void push_placeholder(std::vector<Node>& to, const Node& n);

// Drops the cached run layout of `n`, unsharing its cold part only when it holds one.
void drop_run_layout(Node& n);

// Clears what a moved record carried from its old layout: text layouts, elision and the
// entering mark.
void forget_old_layout(Node& n);

// The record of a pass that moved retained records into `nodes` and laid them out in `store`,
// carrying the pass's reads and reported values.
CommitRecord record_of(Measurement& m, LayoutStore store, std::vector<Node> nodes,
                       std::vector<memo_reuse::ReusedSpan> reused);

}  // namespace quon::runtime::commit
