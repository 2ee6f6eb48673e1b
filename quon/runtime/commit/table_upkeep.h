// What the commit record keeps in step as apply installs a table: the view's reported values,
// the driver's focus request, the index entries of leaving nodes, the retained table's
// placeholders, the virtual lists' remounted rows and the key warnings.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quon/runtime/commit/commit_record.h"
#include "quon/runtime/core.h"
#include "quon/runtime/types.h"

namespace quon::runtime::commit {

// The installed commit's reported time scale and layout-read flag.
void note_reported(Core& rt, const Reported& reported);

// Whether the driver asked this apply to decide focus; the request is used up.
bool take_focus_decision(Core& rt);

// A leaving node stays in the index at its place after the new nodes.
void index_leaving(Core& rt, NodeId id, uint32_t index);

// Keeps the placeholders of the table flatten passed for the next one to refill; false when
// the table is not that one.
bool keep_passed_placeholders(Core& rt, std::vector<Node>& old);
// The retained table's placeholders are not kept: the next walk builds its own.
void forget_passed_placeholders(Core& rt);

// A virtual list's row the last frame did not show is mounted again.
void remount_row(Core& rt, const std::string& list, std::string_view row);

// Collects a key warning (only while warnings are collected).
void warn_key(Core& rt, std::string message);

}  // namespace quon::runtime::commit
