// The background the paint tests draw their lists on through the renderer.
#pragma once

#include "quon/gpu/types.h"

namespace quon::runtime::paint {

inline constexpr gpu::Color kPaper{0.93f, 0.93f, 0.95f, 1};

}  // namespace quon::runtime::paint
