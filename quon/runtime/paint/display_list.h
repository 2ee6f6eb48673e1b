// The paint stage writes the display list in the list's own vocabulary: records, kinds, scopes.
#pragma once

#include "quon/display/instance.h"

namespace quon::runtime::paint {
using namespace display;
}  // namespace quon::runtime::paint
