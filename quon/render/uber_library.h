// The uber shader's functions as a library built ahead of time for the own Metal backend, so
// that a renderer on that backend does not translate and compile the uber source at start-up.
#pragma once

#include <memory>

#include "quon/gpu/metal/shader.h"

namespace quon::render {

// The embedded library, or nothing when it was made from another uber source than the one
// compiled into this program (its functions would then draw something else).
std::shared_ptr<const gpu::metal::BuiltinLibrary> uber_library();

// Installs the embedded library into the own backend, or removes it when QUON_DISABLE_METALLIB
// asks for the WGSL path.
void install_uber_library();

}  // namespace quon::render
