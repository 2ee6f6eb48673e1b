// Classifying dragging-pasteboard items.
#include "quon/platform/drag_items.h"

#include <string_view>
#include <utility>

#include "os/appkit/dragging_info.h"

namespace quon::platform {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr Pair kPromisedExtensions[] = {
    {"public.png", "png"},
    {"public.jpeg", "jpg"},
    {"public.tiff", "tiff"},
    {"public.heic", "heic"},
    {"com.adobe.pdf", "pdf"},
    {"public.mpeg-4", "mp4"},
    {"public.plain-text", "txt"},
    {"public.utf8-plain-text", "txt"},
    {"com.compuserve.gif", "gif"},
    {"org.webmproject.webp", "webp"},
    {"com.apple.quicktime-movie", "mov"},
};

// In the order they are looked for; TIFF data is written as PNG.
constexpr Pair kImageExtensions[] = {
    {"public.png", "png"},         {"public.jpeg", "jpg"},
    {"com.compuserve.gif", "gif"}, {"org.webmproject.webp", "webp"},
    {"public.heic", "heic"},       {"public.tiff", "png"},
};

}  // namespace

std::optional<DragItem> read_file_urls(const os::appkit::DraggingItem& item) {
  if (item.has_type("public.file-url")) {
    const std::optional<std::string> url = item.string_for_type("public.file-url");
    std::optional<std::string> path = url ? os::appkit::file_path_of_url(*url) : std::nullopt;
    if (!path) return std::nullopt;
    return DragItem{DragItem::Kind::File, std::move(*path), std::nullopt, {}};
  }
  for (const std::string& promise : os::appkit::promise_readable_types()) {
    if (!item.has_type(promise)) continue;
    DragItem out{DragItem::Kind::PromisedFile, {}, std::nullopt, {}};
    const std::optional<std::string> type =
        item.string_for_type("com.apple.pasteboard.promised-file-content-type");
    for (const auto& [t, ext] : kPromisedExtensions)
      if (type && *type == t) out.extension = std::string(ext);
    return out;
  }
  for (const auto& [t, ext] : kImageExtensions)
    if (item.has_type(t))
      return DragItem{DragItem::Kind::Image, {}, std::string(ext), std::string(t)};
  return std::nullopt;
}

std::string item_label(const DragItem& item) {
  switch (item.kind) {
    case DragItem::Kind::Text:
      return item.text;
    case DragItem::Kind::Image:
      return "Image." + item.extension.value_or("");
    case DragItem::Kind::File:
    case DragItem::Kind::PromisedFile:
      break;
  }
  return item.extension ? "File." + *item.extension : "File";
}

}  // namespace quon::platform
