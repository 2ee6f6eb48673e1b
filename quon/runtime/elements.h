// Element queries: which element a handler's point lands on, answered from the last paint;
// and the read-only views of the retained tree used by the element walk and tooling.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quon/element/rc.h"
#include "quon/element/tx.h"
#include "quon/runtime/types.h"

namespace quon::runtime {

namespace elements {

// The intent bits of the node's live bindings that animate without a transition: 1 from
// offset, scale and frame bindings, 2 from scale and frame, 4 from opacity.
uint32_t intent(const Node& node);

// Whether a node draws nothing of its own (no visual part, text, input, fill or border) and
// has no handlers.
bool is_empty(const Node& node, bool has_children);

}  // namespace elements

}  // namespace quon::runtime
