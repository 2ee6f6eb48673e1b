// The layout reads' last results the turn keeps across commits.
#include "quon/runtime/frame/seen_rects.h"

#include "quon/runtime/commit/read_keys.h"
#include "quon/runtime/frame/turn_state.h"

namespace quon::runtime::frame {

void keep_read_rects(Core& rt, std::span<const frame::ReadRecord> reads) {
  commit::retain_read_keys(frame::own(rt).seen_rects, reads);
}

}  // namespace quon::runtime::frame
