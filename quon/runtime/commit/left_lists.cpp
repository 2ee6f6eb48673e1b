// The virtual lists' records, kept only while their list is in the table.
#include "quon/runtime/commit/commit.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"
#include "quon/runtime/scroll/prune.h"

namespace quon::runtime::commit {

void drop_left_virtual_lists(Core& rt) {
  scroll::prune::retain_keyed_state(commit::own(rt).virtual_lists, rt.nodes);
}

}  // namespace quon::runtime::commit
