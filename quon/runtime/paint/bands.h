// Band splitting: a large shadow or an empty ring whose middle shows nothing is drawn as four
// strips around that middle, each carrying its strip as a band window in uv.
#pragma once

#include <array>
#include <vector>

#include "quon/runtime/paint/display_list.h"

namespace quon::runtime::paint::bands {

// Windows narrower or lower than this are not worth four records.
inline constexpr float kMinWindow = 96;

// How far a continuous corner of radius r reaches along each edge, per unit of radius.
inline constexpr float kContinuousReach = 1.5286648f;

// Appends the record, or four bands of it around the window (left, top, right, bottom, device
// pixels relative to rect.xy). margin is how far the record's quad reaches beyond its rect.
void push_banded(std::vector<Instance>& list, const Instance& record,
                 const std::array<float, 4>& window, float margin);

// Appends a kind-0 ring with an empty interior, whole or banded around that interior.
void push_ring(std::vector<Instance>& list, const Instance& record);

// How far a signed corner radius reaches along each edge.
float corner_reach(float radius);

}  // namespace quon::runtime::paint::bands
