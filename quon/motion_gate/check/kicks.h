// The stop-start rule: an edge that travels in kicks (moves, rests a moment, sets off again the
// same way) several times in two seconds with no input asking for it.
#pragma once

#include <cstddef>
#include <set>
#include <vector>

#include "quon/motion_gate/check/check.h"

namespace quon::motion_gate::check::kicks {

// The track followed by its parent, the parent's parent and so on up to a root.
std::vector<size_t> ancestors(const std::vector<Track>& tracks, size_t index);
// The length of `ancestors` (1 for a root).
size_t depth(const std::vector<Track>& tracks, size_t index);

// Appends the "stop-start" findings, outer elements first, none within two seconds of a kept
// one on the same element, an ancestor or an ancestor's child.
void kicks(const Recording& recording, const std::set<size_t>& loops,
           std::vector<Finding>& findings);

}  // namespace quon::motion_gate::check::kicks
