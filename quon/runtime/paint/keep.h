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
// outside the node table and the scene.
uint64_t outer_stamp(const Core& rt);

}  // namespace quon::runtime::paint
