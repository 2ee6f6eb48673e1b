// The mouse cursor the window shows at the pointer.
#pragma once

#include "quon/element/cursor.h"

namespace quon::runtime {
class Core;
}  // namespace quon::runtime

namespace quon::runtime::selection {

// The cursor for the element the pointer is effectively over (the pressed element while a press
// lasts, the anchor's element while a selection is dragged, the hover owner while hover holds it
// as content moves under the pointer, else the selectable text or pointer target under it): the
// I-beam for text inputs and text boxes that set none, the pointing hand
// over a link of selectable text unless a selection is dragged, else the nearest cursor set on
// the element or an ancestor; the arrow outside the window or over nothing.
cursor::Cursor pointer_cursor(const Core& rt);

}  // namespace quon::runtime::selection
