// Loops: the tracks that loop (by their phase, or by moving back and forth most of the time),
// which the motion rules leave alone, and the loop-jump rule over their phases.
#pragma once

#include <cstdint>
#include <set>
#include <span>
#include <unordered_map>
#include <vector>

#include "quon/motion_gate/check/check.h"

namespace quon::motion_gate::check::loops {

// The phase wrapped between consecutive frames, or still advanced in the last frame; never a
// track holding phase 1.0 on two adjacent samples.
bool is_looping(const Track& track, uint64_t frame_count);

// Turns of one channel by more than `step` against the last turning value; a turn within half a
// second after an input is the input's doing.
uint64_t reversals(const Recording& rec, std::span<const float> values,
                   std::span<const uint64_t> frames, float step);

// Adds the track when it moves on at least 60 % of 60 or more samples and reverses.
void oscillating(const Recording& rec, size_t index, uint64_t moving, std::set<size_t>& set);

// The loop set, closed under descent.
std::set<size_t> looping(const Recording& rec);

// Appends at most one "loop-jump" finding a track: a phase step off the median one-frame step.
void loop_jump(const Recording& rec, std::vector<Finding>& findings);

}  // namespace quon::motion_gate::check::loops
