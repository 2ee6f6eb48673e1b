// The accessibility tree as JSON for tools: a nested object per node, children inside their
// parent, with the facts a reader needs (role, key, name, value, states, actions, geometry).
#pragma once

#include <string>
#include <string_view>

#include "os/ax/node.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::a11y {

// The full update of the window's tree as a client starting from nothing gets it: every walked
// node with its sub-nodes (an empty window: its root alone), the tree information and the
// walk's focus. The record, if any, is left alone.
os::ax::TreeUpdate full_update(const Core& rt, std::string_view label);

}  // namespace quon::runtime::a11y

namespace quon::runtime::a11y::dump {

// The root node's object as JSON text, keys in byte order; "null" when the root is not among
// the update's nodes. The root is the tree information's, else the first node's id, else 1.
std::string json(const os::ax::TreeUpdate& update, bool include_text_runs);

}  // namespace quon::runtime::a11y::dump
