// What paint keeps about the node table a commit installs: marks that described the last
// table, layer caches, the modal scope of a table without one and the entering children paint
// lands out of sight.
#pragma once

#include <string>
#include <string_view>

#include "quon/runtime/core.h"

namespace quon::runtime::paint {

// A commit installed a new table: the last paint's on-screen marks described the old one,
// layer caches stay only while some node asks for one and for nodes still in the scene, and
// whether nodes are raised is the installed summary's.
void forget_last_table(Core& rt);

// The table has no modal scope: every node takes input.
void clear_modal_scope(Core& rt);

// The keyed child entering under `container` lands its transition when paint finds it out of
// sight.
void note_unseen_entry(Core& rt, const std::string& container, const std::string& key);

}  // namespace quon::runtime::paint
