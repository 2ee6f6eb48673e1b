// What the commit stage gathers for the tooling and the motion gate: the causes of the commits
// made since they were last taken, and the duplicate-key warnings of an element tree.
#pragma once

#include "quon/runtime/frame/flags.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::commit {

// The causes of the commits made since the last take; they start again from none.
frame::Cause take_causes(Core& rt);

// From now on the commits collect their duplicate-key warnings (CommitState::key_warnings)
// instead of printing them, starting from none.
void collect_key_warnings(Core& rt);

}  // namespace quon::runtime::commit
