// What a drag out of the application hands the system: NSPasteboardItem writers, NSImage made
// from data or a file icon, NSDraggingItem, each carrying one pasteboard writer and the frame
// and image it is drawn with, the dragging session a view begins, and the dragging contexts a
// drag source is asked about. On the simulated desktop another application receives the drag
// (os/appkit/sim.h's `dragging`): it asks the source and ends or abandons the session.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "os/appkit/application.h"
#include "os/appkit/icon.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"
#include "os/appkit/pasteboard.h"

namespace os::appkit {

enum class DraggingContext : int { OutsideApplication = 0, WithinApplication = 1 };

// NSDragOperation bits.
inline constexpr uint64_t kDragOperationNone = 0, kDragOperationCopy = 1, kDragOperationLink = 2,
                          kDragOperationGeneric = 4, kDragOperationMove = 16,
                          kDragOperationDelete = 32;
inline constexpr int kDraggingFormationNone = 1;

// The source's selectors the system sends.
inline constexpr const char* kSourceMaskSelector =
    "draggingSession:sourceOperationMaskForDraggingContext:";
inline constexpr const char* kSourceEndedSelector = "draggingSession:endedAtPoint:operation:";
inline constexpr const char* kSourceIgnoreModifiersSelector =
    "ignoreModifierKeysForDraggingSession:";

struct DragRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const DragRect&, const DragRect&) = default;
};

// NSPasteboardItem as a pasteboard writer: its typed representations.
class PasteboardWriter : public Object {
 public:
  PasteboardWriter();
  pasteboard::PasteboardItem item;
};

// NSImage as a drag shows it: a bitmap decoded from data, or a file icon, with its size in
// points (setSize:).
class ImageObject : public Object {
 public:
  ImageObject();
  double width = 0, height = 0;
  uint32_t pixels_wide = 0, pixels_high = 0;
  std::vector<uint8_t> rgba;  // decoded images: straight alpha, rows top to bottom
  std::optional<NSImage> icon;
  void set_size(double w, double h) {
    width = w;
    height = h;
  }
};
// initWithData:: nil for data no decoder of this layer reads (PNG, TIFF). Its size is its
// pixel size.
std::shared_ptr<ImageObject> image_with_data(std::span<const uint8_t> data);
// [[NSWorkspace sharedWorkspace] iconForFile:] as an image of 32 × 32 points; nil when the
// workspace gives no icon.
std::shared_ptr<ImageObject> image_for_file(std::string_view path);

class NSDraggingItem {
 public:
  // initWithPasteboardWriter:.
  explicit NSDraggingItem(std::shared_ptr<Object> writer) : writer_(std::move(writer)) {}
  // setDraggingFrame:contents:.
  void set_dragging_frame(DragRect frame, std::shared_ptr<Object> contents) {
    frame_ = frame;
    contents_ = std::move(contents);
  }
  const std::shared_ptr<Object>& writer() const { return writer_; }
  DragRect dragging_frame() const { return frame_; }
  const std::shared_ptr<Object>& contents() const { return contents_; }

 private:
  std::shared_ptr<Object> writer_;
  DragRect frame_;
  std::shared_ptr<Object> contents_;
};

// NSDraggingSession: what the view began with, held by the system until the drag ends.
struct NSDraggingSession {
  std::vector<NSDraggingItem> items;
  NSEvent event;
  std::shared_ptr<Object> source;
  uint32_t window_number = 0;  // of the view's window
  bool animates_to_starting_positions_on_cancel_or_fail = false;
  int dragging_formation = 0;
};

// [view beginDraggingSessionWithItems:event:source:]: the session the system now runs; an
// earlier session still running is taken over by the new one (the system lets go of it).
std::shared_ptr<NSDraggingSession> begin_dragging_session(const NSView& view,
                                                          std::vector<NSDraggingItem> items,
                                                          const NSEvent& event,
                                                          std::shared_ptr<Object> source);

// [NSEvent mouseEventWithType:location:modifierFlags:timestamp:windowNumber:context:
// eventNumber:clickCount:pressure:] with no context, event number 0.
NSEvent mouse_event(EventType type, Point location, uint64_t modifier_flags, double timestamp,
                    uint32_t window_number);

// NSFilenamesPboardType.
inline constexpr const char* kFilenamesPboardType = "NSFilenamesPboardType";

}  // namespace os::appkit

// The application receiving the drag on the simulated desktop.
namespace os::appkit::sim::dragging {

// The session the system runs now, if any, and how many were begun since the reset.
std::shared_ptr<NSDraggingSession> session();
uint64_t sessions_begun();
// The receiver asks the session's source: the operations offered in the context, and whether
// modifier keys are ignored. None without a session or an answer.
std::optional<uint64_t> source_operation_mask(DraggingContext context);
std::optional<bool> ignores_modifier_keys();
// The drag ends with the operation the receiver performed (kDragOperationNone: cancelled): the
// source hears draggingSession:endedAtPoint:operation:, then the system lets go of the
// session. False without a session.
bool end(uint64_t operation, Point at = {});
// The system lets go of the session without telling the source.
void abandon();
// For the simulated desktop's reset.
void reset();

}  // namespace os::appkit::sim::dragging
