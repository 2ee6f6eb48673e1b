// The scroll-commit rule: the application's view code ran on many frames of a scroll.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/motion_gate/check/check.h"

namespace quon::motion_gate::check::commits {

// The frames of [from, to) whose commit causes are not 0, in order.
std::vector<uint64_t> commit_frames(const Recording& recording, uint64_t from, uint64_t to);

// Appends at most one "scroll-commit" finding a scroll run, runs in frame order.
void scroll_commit(const Recording& recording, std::vector<Finding>& findings);

}  // namespace quon::motion_gate::check::commits
