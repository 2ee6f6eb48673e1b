// The paint build's frame end: hover settled against the new hit list, focus by hover, and
// help, once every node is painted.
#include "quon/runtime/core.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/paint/build.h"
#include "quon/runtime/paint/help.h"

namespace quon::runtime::paint {

void PaintBuild::hover_at_frame_time() {
  // With the pointer outside the window the frame's decision is none and the held decision of
  // the last frame inside stays.
  if (!rt.pointer.inside) return;
  input::hover_at(rt);
}

void PaintBuild::help() {
  help::frame_end(rt);
}

}  // namespace quon::runtime::paint
