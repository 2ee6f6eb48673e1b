// What the platform draws in paint's stead: the window's materials, whose corner radius paint
// passes on, and help, whose regions paint hands to native tooltips instead of a bubble.
#pragma once

#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"

namespace quon::runtime::paint {

inline void use_native_materials(Core& rt, bool on) {
  paint::own(rt).materials_native = on;
}

inline void use_native_help(Core& rt) {
  paint::own(rt).help.native = true;
}

}  // namespace quon::runtime::paint
