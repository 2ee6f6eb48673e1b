// The paint list as readable lines, and a check of the invariants every list must keep.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "quon/runtime/paint/display_list.h"

namespace quon::runtime::paint {

// One line per record: kind, rectangle, colour, clip (or "unclipped"), params, and the lanes a
// kind uses beyond those; scope members are indented under their scope.
std::string print(std::span<const Instance> list);

// The broken invariants, one message each; empty for a sound list. Scopes must be balanced, no
// drawn record may have an alpha at or below 0.0005, and a clipped record inside a clipped,
// upright scope must lie within the scope's clip.
std::vector<std::string> validate(std::span<const Instance> list);

}  // namespace quon::runtime::paint
