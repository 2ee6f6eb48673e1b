// The layout reads' last results the turn keeps, as each commit names the keys it reads.
#pragma once

#include <span>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/layout_read.h"

namespace quon::runtime::frame {

// Keeps the last results of the keys the commit's layout reads name, and drops the rest.
void keep_read_rects(Core& rt, std::span<const frame::ReadRecord> reads);

}  // namespace quon::runtime::frame
