// The bind group layout entry a WGSL resource binding asks for, used wherever a pipeline's
// "auto" layout is derived from its shaders.
#pragma once

#include "quon/gpu/gpu.h"
#include "quon/gpu/wgsl.h"

namespace quon::gpu {

BindGroupLayoutEntry layout_entry(const wgsl::Binding& b, ShaderStage visibility);

}  // namespace quon::gpu
