// What moves through the clipboard either way: plain text, files, HTML, RTF, a PNG image and
// the own flag of a rich copy read back unchanged. Texts may be secrets: they live in zeroing
// buffers, so every copy is wiped when released.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/zeroing_allocator.h"

namespace quon::clipboard {

using ZeroingText = base::ZeroingVector<char>;

inline std::string_view view_of(const ZeroingText& t) {
  return {t.data(), t.size()};
}
inline ZeroingText zeroing(std::string_view s) {
  return ZeroingText(s.begin(), s.end());
}

// The largest PNG the clipboard takes, read or made from a TIFF.
inline constexpr size_t MAX_IMAGE_BYTES = size_t(32) << 20;

// A PNG image: its bytes, shared and never changed, and the size its header gives.
struct ClipboardImage {
  std::shared_ptr<const std::vector<uint8_t>> png;
  uint32_t width = 0;
  uint32_t height = 0;
};

struct ClipboardContent {
  ZeroingText text;
  std::vector<std::string> files;
  std::optional<ZeroingText> html;
  std::optional<ZeroingText> rtf;
  std::optional<ClipboardImage> image;
  bool own = false;  // this application's own copy with pills, unchanged since

  static ClipboardContent plain(std::string_view s) {
    ClipboardContent c;
    c.text = zeroing(s);
    return c;
  }
  // Takes the secret over without copying it.
  static ClipboardContent from(ZeroingText s) {
    ClipboardContent c;
    c.text = std::move(s);
    return c;
  }
  ClipboardContent with_html(std::string_view h) && {
    html.emplace(zeroing(h));
    return std::move(*this);
  }
  std::string_view view() const { return view_of(text); }
  std::string_view html_view() const { return html ? view_of(*html) : std::string_view(); }
  std::string_view rtf_view() const { return rtf ? view_of(*rtf) : std::string_view(); }
  // Only text: no HTML, RTF, image or files.
  bool text_only() const { return !html && !rtf && !image && files.empty(); }
  bool empty() const { return text.empty() && text_only(); }
};

// Content that came from outside: its HTML goes through the sanitiser, the raw HTML is wiped.
ClipboardContent untrusted(ClipboardContent content);

}  // namespace quon::clipboard
