// Apply, the back half of a commit: relates the new table to the retained one by id, brings
// every per-element store up to date and installs the new table.
#pragma once

#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/core.h"

namespace quon::runtime::apply {

// Back half of a commit: relates the new table to the retained one by id, brings every
// per-element store up to date and installs the new table (apply/).
void run(Core& rt, commit::CommitRecord record, const Tx& tx);

}  // namespace quon::runtime::apply
