// The drag-out source's answers to the system and the dragging items of a drag-out: several
// items are drawn as a short stack of the one drag image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "os/appkit/dragging_session.h"

namespace quon::platform::drag_out {

// draggingSession:sourceOperationMaskForDraggingContext:: nothing within the application, the
// kept mask outside it.
uint64_t source_operation_mask(os::appkit::DraggingContext context, uint64_t kept_mask);
// ignoreModifierKeysForDraggingSession:: a drag that allows at most one operation cannot be
// changed by modifier keys.
bool ignore_modifier_keys(uint64_t kept_mask);

// One item per writer, in order, each drawn with the image at the frame moved by 3 points per
// writer index (counted from `first_index`), at most 12.
void append_dragging_items(const std::vector<std::shared_ptr<os::appkit::Object>>& writers,
                           const std::shared_ptr<os::appkit::Object>& image,
                           os::appkit::DragRect frame, size_t first_index,
                           std::vector<os::appkit::NSDraggingItem>& items);

}  // namespace quon::platform::drag_out
