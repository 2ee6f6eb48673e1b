// Apply, the back half of a commit: relates the new table to the retained one by id, brings
// every per-element store up to date and installs the new table.
#pragma once

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/core.h"

namespace quon::runtime::apply {

// Back half of a commit: relates the new table to the retained one by id, brings every
// per-element store up to date and installs the new table (apply/).
void run(Core& rt, commit::CommitRecord record, const Tx& tx);

// What the table's nodes use, asked again of every node (after a compaction dropped some).
void summarize_table(Core& rt);

// The commit that builds the element `arrival.key` starts it where a departing text is now.
void queue_flight_arrival(Core& rt, FlightArrival arrival);

// The commit is done: a jump leaves on-course animations alone for its own apply only.
void release_on_course(Core& rt);

}  // namespace quon::runtime::apply
