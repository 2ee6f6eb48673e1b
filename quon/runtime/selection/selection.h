// The selection stage's operations over the runtime record.
#pragma once

#include "quon/runtime/core.h"

namespace quon::runtime::selection {

std::vector<commit::SelectionRange> current_selection(const Core& rt);

}  // namespace quon::runtime::selection
