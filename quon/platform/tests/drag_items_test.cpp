// Dragging-pasteboard items as the drop receiver classifies and labels them.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "quon/platform/drag_items.h"

namespace quon::platform {
namespace drag_items_test {
namespace {

using os::appkit::DraggingItem;
using Kind = DragItem::Kind;

TEST(DragItems, AnItemIsAFileAPromiseOrAnImageInThatOrder) {
  struct Case {
    const char* name;
    DraggingItem item;
    std::optional<Kind> kind;
    std::string label;
  };
  const char* content = "com.apple.pasteboard.promised-file-content-type";
  const Case cases[] = {
      {"a file URL with PNG data is a file",
       {{"public.png", "public.file-url"}, {{"public.file-url", "file:///tmp/a%20b.png"}}},
       Kind::File,
       "File"},
      {"a file URL that names no file is skipped",
       {{"public.file-url"}, {{"public.file-url", "https://example.com/a.png"}}},
       std::nullopt,
       ""},
      {"a file URL type without its string is skipped",
       {{"public.file-url"}, {}},
       std::nullopt,
       ""},
      {"a promised movie",
       {{"com.apple.NSFilePromiseItemMetaData"}, {{content, "com.apple.quicktime-movie"}}},
       Kind::PromisedFile,
       "File.mov"},
      {"a promise of an unknown type has no extension",
       {{"com.apple.pasteboard.promised-file-url"}, {{content, "public.data"}}},
       Kind::PromisedFile,
       "File"},
      {"TIFF data is written as PNG", {{"public.tiff"}, {}}, Kind::Image, "Image.png"},
      {"the first image type in the receiver's order wins",
       {{"public.tiff", "public.jpeg"}, {}},
       Kind::Image,
       "Image.jpg"},
      {"plain text alone is nothing", {{"public.utf8-plain-text"}, {}}, std::nullopt, ""},
  };
  for (const Case& c : cases) {
    const std::optional<DragItem> got = read_file_urls(c.item);
    ASSERT_EQ(got.has_value(), c.kind.has_value()) << c.name;
    if (!got) continue;
    EXPECT_EQ(got->kind, *c.kind) << c.name;
    EXPECT_EQ(item_label(*got), c.label) << c.name;
  }
  EXPECT_EQ(read_file_urls(cases[0].item)->text, "/tmp/a b.png");
  EXPECT_EQ(item_label({Kind::Text, "hello", std::nullopt, {}}), "hello");
}

}  // namespace
}  // namespace drag_items_test
}  // namespace quon::platform
