// What a drag out of the application hands the system: NSDraggingItem, each carrying one
// pasteboard writer and the frame and image it is drawn with, and the dragging contexts a
// drag source is asked about.
#pragma once

#include <memory>
#include <utility>

#include "os/appkit/object_runtime.h"

namespace os::appkit {

enum class DraggingContext : int { OutsideApplication = 0, WithinApplication = 1 };

struct DragRect {
  double x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const DragRect&, const DragRect&) = default;
};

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

}  // namespace os::appkit
