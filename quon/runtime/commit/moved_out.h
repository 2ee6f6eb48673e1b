// The record a node leaves behind in the retained table when it moves to a new one, the parts
// of a moved record that belong to the old layout, and the record of a pass that moved them.
#pragma once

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

// Writes the placeholder of `n` over `place`, itself a placeholder: only the fields a
// placeholder holds are written.
void refill_placeholder(Node& place, const Node& n);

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
