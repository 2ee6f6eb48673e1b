// The record a node leaves behind in the retained table when it moves to a new one, and the
// parts of a moved record that belong to the old layout.
#pragma once

#include "quon/runtime/types.h"

namespace quon::runtime::commit {

// What stays where a record moved out: its identity, old rectangles and the plain values that
// describe its old motion, enough to find and draw its old place; nothing that owns state.
Node placeholder(const Node& n);

// Drops the cached run layout of `n`, unsharing its cold part only when it holds one.
void drop_run_layout(Node& n);

// Clears what a moved record carried from its old layout: text layouts, elision and the
// entering mark.
void forget_old_layout(Node& n);

}  // namespace quon::runtime::commit
