// The commit's upkeep of the layout-read results: only keys some read still names keep theirs.
#pragma once

#include <span>

#include "quon/runtime/frame/layout_read.h"

namespace quon::runtime::commit {

// Removes every result whose key no read names; with no reads, every result.
void retain_read_keys(frame::SeenRects& results, std::span<const frame::ReadRecord> reads);

}  // namespace quon::runtime::commit
