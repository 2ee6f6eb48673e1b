// The commit causes and key warnings handed to their readers.
#include "quon/runtime/commit/collect.h"

#include <utility>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/core.h"

namespace quon::runtime::commit {

frame::Cause take_causes(Core& rt) {
  return std::exchange(commit::own(rt).commit_causes, frame::Cause::None);
}

void collect_key_warnings(Core& rt) {
  commit::own(rt).key_warnings.emplace();
}

}  // namespace quon::runtime::commit
