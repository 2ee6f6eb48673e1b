// What moves through the clipboard, as handlers and the side-effect sink hold it. Only the
// plain-text form is here; the editing code adds the rich parts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "base/zeroing_allocator.h"
#include "quon/element/vocabulary.h"

namespace quon::element {

// Clipboard text may be a secret: it lives on the heap (a string's inline buffer would escape
// the wipe) and is zeroed when released.
using ZeroingText = base::ZeroingVector<char>;

struct ClipboardContent {
  ZeroingText plain;
  std::optional<ZeroingText> html;  // the rich form
  bool pills = false;               // the HTML carries pill marks

  static ClipboardContent text(std::string_view s) {
    return {ZeroingText(s.begin(), s.end()), std::nullopt, false};
  }
  static ClipboardContent from(ZeroingText s) { return {std::move(s), std::nullopt, false}; }
  // The content with `h` as its HTML part; an HTML part it held is wiped.
  ClipboardContent with_html(std::string_view h) && {
    html.emplace(h.begin(), h.end());
    return std::move(*this);
  }
  std::string_view view() const { return {plain.data(), plain.size()}; }
  std::string_view html_view() const {
    return html ? std::string_view(html->data(), html->size()) : std::string_view();
  }
};

// The guard of a write not yet performed, shared with the clipboard worker.
struct Unwritten;

struct ClipboardWrite {
  ClipboardContent content;
  std::optional<uint32_t> request;
  std::shared_ptr<Unwritten> guard;
};

}  // namespace quon::element
