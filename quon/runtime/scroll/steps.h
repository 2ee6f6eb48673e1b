// The scrolling stage's steps over the runtime record, with the least behaviour the frame
// turn relies on.
#pragma once

#include "quon/runtime/core.h"

namespace quon::runtime::scroll {

bool virtual_needs_window(const Core& rt);

void step_scroll(Core& rt, float dt);

bool step_content_slides(Core& rt, float dt);

void update_sticky(Core& rt, const Tx& fx);

void anchor_virtual_rows(Core& rt);

void sync_horizontal_scroll(Core& rt, const el::tx::ScrollRequest& request, bool instant);

void drop_scroll_anchors(Core& rt);

std::optional<uint32_t> find_keyed(const Core& rt, std::string_view key);

}  // namespace quon::runtime::scroll
