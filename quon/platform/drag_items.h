// What the drop receiver makes of one item of the dragging pasteboard: a file path, a promised
// file with the extension of its content type, or image data; and the label of each item.
#pragma once

#include <optional>
#include <string>

#include "os/appkit/dragging_item.h"

namespace quon::platform {

struct DragItem {
  enum class Kind : uint8_t { Text, File, PromisedFile, Image };
  Kind kind = Kind::File;
  std::string text;                      // Text: the text; File: the path
  std::optional<std::string> extension;  // PromisedFile and Image (always for an image)
  std::string type;                      // Image: the pasteboard type of the data
};

// A file URL first, then a promised file (a type of NSFilePromiseReceiver's
// readableDraggedTypes), then image data; none for anything else.
std::optional<DragItem> read_file_urls(const os::appkit::DraggingItem& item);

// "File", "File.{extension}", "Image.{extension}", or a text item's text.
std::string item_label(const DragItem& item);

}  // namespace quon::platform
