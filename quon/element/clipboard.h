// What moves through the clipboard, as handlers and the side-effect sink hold it: the
// clipboard library's content and pending write.
#pragma once

#include "quon/clipboard/clipboard.h"
#include "quon/clipboard/content.h"

namespace quon::element {

using clipboard::ClipboardContent;
using clipboard::ClipboardWrite;
using clipboard::Unwritten;
using clipboard::ZeroingText;

}  // namespace quon::element
