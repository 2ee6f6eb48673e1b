// What moves through the clipboard, as handlers and the side-effect sink hold it. Only the
// plain-text form is here; the editing code adds the rich parts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/zeroing_allocator.h"
#include "quon/element/vocabulary.h"

namespace quon::element {

// Clipboard text may be a secret: it lives on the heap (a string's inline buffer would escape
// the wipe) and is zeroed when released.
using ZeroingText = base::ZeroingVector<char>;

struct ClipboardContent {
  ZeroingText plain;

  static ClipboardContent text(std::string_view s) { return {ZeroingText(s.begin(), s.end())}; }
  static ClipboardContent from(ZeroingText s) { return {std::move(s)}; }
  std::string_view view() const { return {plain.data(), plain.size()}; }
};

// The guard of a write not yet performed, shared with the clipboard worker.
struct Unwritten;

struct ClipboardWrite {
  ClipboardContent content;
  std::optional<uint32_t> request;
  std::shared_ptr<Unwritten> guard;
};

}  // namespace quon::element
