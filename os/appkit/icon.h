// File icons and bitmap drawing as the image decoders use them: NSWorkspace's iconForFile:,
// an NSBitmapImageRep of premultiplied RGBA and drawing an icon or a bitmap into one. On the
// simulated desktop an icon is a picture drawn from the file's kind at any size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace os::appkit {

// What iconForFile: gives: a folder, or a document coloured by its extension.
struct NSImage {
  bool folder = false;
  uint32_t rgb = 0;  // 0xRRGGBB
};

// Premultiplied RGBA8 rows bytes_per_row apart.
struct NSBitmapImageRep {
  uint32_t width = 0, height = 0;
  size_t bytes_per_row = 0;
  std::vector<uint8_t> data;
};

// [[NSWorkspace sharedWorkspace] iconForFile:]; none when the workspace gives no icon.
std::optional<NSImage> icon_for_file(std::string_view path);
// initWithBitmapDataPlanes: for a transparent width × height bitmap; none when it cannot be
// made.
std::optional<NSBitmapImageRep> make_bitmap(uint32_t width, uint32_t height);
// drawInRect: over the whole bitmap, copy operation, fraction 1.
void draw_icon(NSBitmapImageRep& into, const NSImage& icon);
// drawInRect: of a whole bitmap over another with high interpolation (an area average).
void draw_bitmap(NSBitmapImageRep& into, const NSBitmapImageRep& from);

}  // namespace os::appkit
