// Intent exemptions: an element that declares it means to move or change a certain way excuses
// the findings of the rules that motion would trip.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "quon/motion_gate/check/check.h"

namespace quon::motion_gate::check {

// The intent bits that excuse the rule; 0 for a rule never excused.
uint16_t intent_mask(std::string_view rule);

// Whether the track's paint at frame f − 1 (0 at frame 0) or f carries an intent of the rule.
bool intended(const Track& track, uint64_t frame, std::string_view rule);

// Removes the findings an element of that short key excuses by its intent, keeping the order.
void excused(const Recording& recording, std::vector<Finding>& findings);

}  // namespace quon::motion_gate::check
