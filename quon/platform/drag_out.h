// The drag-out source: a native dragging session started from the window's view with the
// element's files, text or image data, a drag image or the first file's icon, and the one
// outcome the session ends with. The source's answers to the system, and the dragging items of
// a drag-out (several items are drawn as a short stack of the one drag image).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/appkit/dragging_session.h"
#include "os/window/window.h"
#include "quon/element/drag_item.h"
#include "quon/runtime/host/drag_out.h"
#include "quon/runtime/input/action.h"

namespace quon::platform::drag_out {

using Outcome = runtime::input::DragOutcome;
// Called once, on the main thread, with the drag-out's outcome.
using OutcomeHandler = std::move_only_function<void(Outcome)>;

// Starts the native drag of the request from the window's view with the image, or reports
// none (3) at once when it cannot start: off the main thread, without an AppKit view, without
// a left-button event or left button down, or with nothing to put on the pasteboard. The
// outcome follows when the session ends, or none when its source goes away first.
void start_session(const os::window::Window& window, runtime::host::drag_out::Request request,
                   std::optional<element::DragImage> image, OutcomeHandler done);

// Whether the system still runs the session of the last drag-out started on this thread: from
// its start until the system lets go of it, whether or not it told the source its end.
bool session_running();

// Registers the QuonDragOutSource class, once per process.
void register_source_class();

// The outcome of the operation a session ended with: copied, else moved (generic, move or
// delete), else linked, else none.
Outcome outcome_of(uint64_t operation);

// A window that took file drags, with the types it had.
using Suspended = std::pair<os::appkit::NSWindow*, std::vector<std::string>>;
// Unregisters the window's dragged types (NSFilenamesPboardType when it does not tell them);
// none when it has none.
std::optional<Suspended> suspend_drop_types(os::appkit::NSWindow& window);
// Registers each window's types again, in order (windows that went away are passed over).
void restore_drop_types(std::vector<Suspended> pairs);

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
