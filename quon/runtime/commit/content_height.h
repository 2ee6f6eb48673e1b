// The layout of a content-sized window: the root laid out at its content's height, and the
// height a view's content takes, measured without installing it.
#pragma once

#include "quon/element/states.h"
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/core.h"

namespace quon::runtime::commit {

// From the next commit on, the root is laid out at its content's height, not the window's.
void size_to_content(Core& rt);

// The height in points of the root that `view` builds over `states` (the window's height for an
// empty tree), laid out as a content-sized window would be, by a scratch commit front:
// memoised subtrees lend their nodes to it and get them back, so the retained table, the
// layout store and the settled-rows mark are as they were. Row sources read `states` from here
// on.
float content_height(Core& rt, StatesRef states, const ViewFn& view);

}  // namespace quon::runtime::commit
