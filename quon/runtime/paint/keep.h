// Whether the last paint list still stands: a stamp of what the build reads besides the node
// table and the scene, so that a frame in which none of it changed keeps the list.
#pragma once

#include <cstdint>

#include "quon/runtime/core.h"

namespace quon::runtime::paint {

// A fold of the window, host, input, scroll, selection and text-system values the paint build
// reads; equal stamps mean those inputs are as they were (a differing stamp may be spurious).
uint64_t input_stamp(const Core& rt);

// The same fold without the table's identity and the text layout cache's generation (a commit
// ages the cache; the layouts it hands out for a text stay the same): what the build reads
// outside the node table and the scene. It folds `node_stamp` and `pointer_stamp`.
uint64_t outer_stamp(const Core& rt);

// What the visits of nodes read outside the node table and the scene: the records a build copies
// from the last build's list stand while it holds.
uint64_t node_stamp(const Core& rt);

// The pointer and help values only the frame end reads (hover settled against the hit list, the
// help target and its bubble, painted after every node); link states, focus and the hover and
// press amounts (scene tracks) reach the nodes' visits by other ways.
uint64_t pointer_stamp(const Core& rt);

}  // namespace quon::runtime::paint
