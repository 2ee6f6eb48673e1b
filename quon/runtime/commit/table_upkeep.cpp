// What the commit record keeps in step as apply installs a table.
#include "quon/runtime/commit/table_upkeep.h"

#include <utility>

#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/flatten.h"

namespace quon::runtime::commit {

void note_reported(Core& rt, const Reported& reported) {
  commit::own(rt).reported.value = reported.value;
  commit::own(rt).reported.flag = reported.flag;
}

bool take_focus_decision(Core& rt) {
  return std::exchange(commit::own(rt).focus_decided, false);
}

void index_leaving(Core& rt, NodeId id, uint32_t index) {
  commit::own(rt).id_index[id] = index;
}

bool keep_passed_placeholders(Core& rt, std::vector<Node>& old) {
  return flatten::keep_passed(commit::own(rt).flatten_state, old);
}

void forget_passed_placeholders(Core& rt) {
  commit::own(rt).flatten_state.passed_data = nullptr;
}

void remount_row(Core& rt, const std::string& list, std::string_view row) {
  commit::own(rt).virtual_lists.at(list).mounted.emplace(row);
}

void warn_key(Core& rt, std::string message) {
  if (commit::own(rt).key_warnings) commit::own(rt).key_warnings->push_back(std::move(message));
}

}  // namespace quon::runtime::commit
