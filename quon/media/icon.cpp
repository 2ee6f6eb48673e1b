// The system's icon for a file as straight-alpha RGBA: drawn at 256 pixels or more, then
// reduced with high interpolation to a smaller size.
#include <algorithm>

#include "base/unicode.h"
#include "os/appkit/icon.h"
#include "quon/media/image.h"

namespace quon::media::image {

Result<Raster> app_icon_rgba(std::string_view path, uint32_t size) {
  if (size < 1 || size > 1024) return std::unexpected("app icon size must be 1..=1024 pixels");
  if (!base::is_valid_utf8(path)) return std::unexpected("app icon path is not UTF-8");
  const auto icon = os::appkit::icon_for_file(path);
  if (!icon) return std::unexpected("NSWorkspace returned no icon");
  const uint32_t first = std::max(size, 256u);
  auto bitmap = os::appkit::make_bitmap(first, first);
  if (!bitmap) return std::unexpected("could not allocate an icon bitmap");
  os::appkit::draw_icon(*bitmap, *icon);
  if (size < 256) {
    auto small = os::appkit::make_bitmap(size, size);
    if (!small) return std::unexpected("could not allocate an icon bitmap");
    os::appkit::draw_bitmap(*small, *bitmap);
    bitmap = std::move(small);
  }
  if (bitmap->data.empty() || bitmap->bytes_per_row < size_t{size} * 4)
    return std::unexpected("icon bitmap has no pixel data");
  Raster out{size, size, std::vector<uint8_t>(size_t{size} * size * 4)};
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      const uint8_t* p = &bitmap->data[y * bitmap->bytes_per_row + size_t{x} * 4];
      uint8_t* o = &out.rgba[(size_t{y} * size + x) * 4];
      const uint32_t a = p[3];
      o[3] = uint8_t(a);
      for (int c = 0; c < 3; ++c)
        o[c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (p[c] * 255u + a / 2) / a));
    }
  }
  return out;
}

}  // namespace quon::media::image
