// Whether an overlay's frames go through the straight-alpha stage that a post-multiplied
// surface needs; window::encode draws through the stage it is given.
#pragma once

#include "quon/gpu/gpu.h"

namespace quon::window::overlay {

// A surface that composites post-multiplied colour gets the straight-alpha stage, except on
// the own Metal backend, whose layer is told to take the frame as it is.
bool wants_alpha_stage(gpu::CompositeAlphaMode mode, gpu::BackendKind backend);

}  // namespace quon::window::overlay
