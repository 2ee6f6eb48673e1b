// Motion queries over the runtime's tables: whether anything still moves, animated colours and
// the window's clear colour.
#pragma once

#include "quon/runtime/core.h"

namespace quon::runtime::motion {

// Whether anything still moves: a text flight, a running stack or growth row, a scroll or a
// frame, offset or travel track.
bool pending(const Core& rt);

bool lineage_moving(const Core& rt, uint32_t index);

bool subtree_moving(const Core& rt, std::string_view key);

// The window's clear colour: the root's fill, always opaque.
std::array<float, 4> clear_color(const Core& rt);

// Whether the root's fill reads as light or dark.
FillTone root_fill_state(const Core& rt);

Color animated_color(const Core& rt, const Node& node, quon::motion::PropId prop, Color fallback);

bool paint_pose_moving(const Core& rt, const Node& node);

// Node indices of group-rest changes of this frame whose animation finished.
std::vector<uint32_t> group_rest_settled(const Core& rt);

}  // namespace quon::runtime::motion
