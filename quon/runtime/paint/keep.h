// Whether the last paint list still stands: a stamp of what the build reads besides the node
// table and the scene, so that a frame in which none of it changed keeps the list.
#pragma once

#include <cstdint>

#include "quon/runtime/core.h"

namespace quon::runtime::paint {

// A fold of the window, host, input, scroll, selection and text-system values the paint build
// reads; equal stamps mean those inputs are as they were (a differing stamp may be spurious).
uint64_t input_stamp(const Core& rt);

}  // namespace quon::runtime::paint
