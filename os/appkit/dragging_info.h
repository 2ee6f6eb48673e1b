// A drag arriving at a view from another application, as a drop target sees it: the dragging
// info (location, the source's operation mask, the pasteboard's items and file promises) and
// NSFilePromiseReceiver, whose promised files are written and reported on an operation queue
// of their own. On the simulated desktop another application drags over a window's content
// view and drops (os/appkit/sim.h's `drops`).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/appkit/dragging_item.h"
#include "os/appkit/ns_window.h"

namespace os::appkit {

// NSFilePromiseReceiver: the promised files, each written by the source with its name and
// bytes, or failing with an error.
struct FilePromiseReceiver {
  struct File {
    std::string name;
    std::string bytes;
    std::optional<std::string> error;  // the file fails instead of arriving
  };
  std::vector<std::string> file_types;
  std::vector<File> files;
};

// The reader block: the file's URL (a path here) or the error.
using PromiseReader =
    std::function<void(std::optional<std::string> url, std::optional<std::string> error)>;

// NSFilePromiseReceiver readableDraggedTypes.
const std::vector<std::string>& promise_readable_types();

// NSDraggingInfo as the drop target's callbacks receive it.
struct DraggingInfo {
  Point location;  // draggingLocation, in the window's base coordinates
  uint64_t source_operation_mask = 1;
  std::vector<DraggingItem> items;  // the pasteboard's pasteboardItems
  std::vector<FilePromiseReceiver> promises;
};

// [receiver receivePromisedFilesAtDestination:options:operationQueue:reader:]: each promised
// file is written into `folder` and reported to `reader` on another thread, in order.
void receive_promised_files(const FilePromiseReceiver& receiver, const std::string& folder,
                            PromiseReader reader);

}  // namespace os::appkit

namespace os::appkit::sim::drops {

// The user drags over the view: draggingEntered: the first time, draggingUpdated: after, each
// answered with the operation (0 when the view takes no drag of these types or does not answer).
uint64_t move(NSView& view, const DraggingInfo& info);
// The drag leaves the view (draggingExited:).
void exit(NSView& view, const DraggingInfo& info);
// The user drops: prepareForDragOperation:, then performDragOperation: when it said yes. Gives
// performDragOperation:'s answer (false when it was not asked).
bool drop(NSView& view, const DraggingInfo& info);
// Promised files of later drops wait, written and reported by none, until finish_promises.
void hold_promises();
// Releases held promises and waits until the promised files of every drop so far have been
// reported.
void finish_promises();
// For the simulated desktop's reset: no drag over any view, every promise reported.
void reset();

}  // namespace os::appkit::sim::drops
