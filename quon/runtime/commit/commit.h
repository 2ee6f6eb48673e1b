// The commit stage's operations: one commit of the view, its front half and the fast paths
// that skip the view build.
#pragma once

#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/commit/measurement.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/flags.h"

namespace quon::runtime::commit {

// The view of the runtime's state, called once per pass of a front half.
using ViewFn = std::function<El(Cx&)>;

// One commit: the front half's path, then apply with its record, exactly once. `rows` is the
// application state that row sources read.
void run(Core& rt, const Tx& tx, StatesRef rows, const ViewFn& view);

// The working record of one attempt, from the runtime's present state.
commit::Measurement measurement(Core& rt);

// The full path: view build, measure pass, flatten and layout, repeated until the mounted
// virtual rows cover their viewports. `passes_done` 1 makes the first pass a repeat.
commit::CommitRecord front(Core& rt, commit::Measurement m, const Tx& tx, uint32_t passes_done,
                           const ViewFn& view);

// The remount fast path: when only the mounted rows of virtual lists change, every retained
// node that stays moves into the new list and only entering rows are built.
std::variant<commit::CommitRecord, commit::Refusal> remount_virtuals(Core& rt,
                                                                     commit::Measurement m);

// A commit without a view build: the retained table is laid out again for the present
// viewport. None when the virtual lists' mounted rows would no longer fit; the retained
// table and the store are then as they were.
std::optional<commit::CommitRecord> layout_pass(Core& rt, commit::Measurement m);

// Adds to the causes of the commits made so far, which the commit budget and the tooling read.
void add_causes(Core& rt, frame::Cause causes);

// Forgets the spans of reused nodes the commits since the last interaction report noted.
void drop_reused_spans(Core& rt);

// Whether the retained table allows the remount fast path.
bool remount_allowed(const Core& rt);

// Whether this commit may take the remount fast path: only rows moved, nothing asks for a
// full commit, and scale and blending are those of the last commit.
bool remount_wanted(const Core& rt, const Tx& tx);

// Drops the records of virtual lists no longer in the table.
void drop_left_virtual_lists(Core& rt);

}  // namespace quon::runtime::commit
