// The window that follows its content's height: what the host tells apply about it.
#pragma once

#include "quon/runtime/apply/apply_state.h"
#include "quon/runtime/core.h"

namespace quon::runtime::apply {

// The window follows its content's height: a commit that changes the root's height asks the
// host for that height.
inline void follow_content(Core& rt) {
  apply::own(rt).window_fit.follows_content = true;
}

// The window took a height other than the one last asked for: the next commit asks afresh.
inline void forget_asked_height(Core& rt) {
  apply::own(rt).window_fit.pending_height.reset();
}

}  // namespace quon::runtime::apply
