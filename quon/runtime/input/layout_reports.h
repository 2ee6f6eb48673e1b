// The layout reports queued for layout-read handlers.
#pragma once

#include <string>

#include "quon/runtime/core.h"
#include "quon/runtime/frame/layout_read.h"

namespace quon::runtime::input {

// Queues the element's laid-out rectangle for its layout-read handler, or for its drawn one
// with `drawn` (in screen space), in place of a drawn report still waiting for it.
void queue_layout_report(Core& rt, const std::string& key_path, const frame::ReadBox& rect,
                         bool drawn);

}  // namespace quon::runtime::input
