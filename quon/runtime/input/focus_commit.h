// Focus across a commit: the decision between the old and the new node table, and the text
// inputs kept for keys that are not mounted.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "quon/runtime/types.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::input::focus {

// The records of the installed table (`old`) and of the new one (`fresh`) that may hold a text
// input, ascending: a walk for inputs that is given them reads no other record.
struct InputRecords {
  std::vector<uint32_t> old, fresh;
};

// The key is K or a path under it.
bool at_or_under(std::string_view path, std::string_view key);

// A node of `nodes` at or under the key that may take focus: enabled, shown with a size under
// shown ancestors, and focusable or bound to the application's text.
bool keyed_focus_target(std::span<const Node> nodes, uint32_t index, std::string_view key);

// The key focus goes to after the commit that replaces the installed table with `fresh`
// (leaving nodes not included): the first of the eight rules that yields one, else none.
// Records the histories of focused inputs that unmount.
std::optional<std::string> commit_decision(Core& rt, std::span<const Node> fresh,
                                           const InputRecords* inputs = nullptr);

// Keeps the inputs of rows a virtual list unmounted in this commit, by key path; a kept input
// whose key is mounted again hands its focus flag to the new node and is forgotten, and an
// input rebuilt from the state keeps the focus flag its old node held.
void keep_unmounted_inputs(Core& rt, std::span<Node> fresh, const InputRecords* inputs = nullptr);

}  // namespace quon::runtime::input::focus
