// The menu-bar icon from PNG bytes, decoded with libpng without conversions so that the bit
// depth and colour type can be checked as stored.
#include <png.h>

#include <csetjmp>
#include <cstring>
#include <limits>

#include <fmt/core.h>

#include "apps/desktop/platform/tray.h"
#include "base/fatal.h"

namespace vorlane::tray_menu {
namespace {

const uint8_t kDefaultIconPng[] = {
#include "apps/desktop/platform/icon/tray_icon_png.inc"
};

// Only plain data lives in the frames that libpng may leave with longjmp.
struct Decoder {
  std::span<const uint8_t> input;
  size_t offset = 0;
  char error[256] = {};
  jmp_buf jump;
};

void on_error(png_structp png, png_const_charp message) {
  auto* d = static_cast<Decoder*>(png_get_error_ptr(png));
  std::snprintf(d->error, sizeof d->error, "%s", message);
  std::longjmp(d->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t length) {
  auto* d = static_cast<Decoder*>(png_get_io_ptr(png));
  if (d->input.size() - d->offset < length) png_error(png, "unexpected end of data");
  std::memcpy(out, d->input.data() + d->offset, length);
  d->offset += length;
}

struct Header {
  uint32_t width = 0, height = 0;
  int bit_depth = 0, color_type = 0, channels = 0;
};

// Reads the header, then (when `pixels` is given) the first frame into it. Gives false with
// the decoder's message in d.error.
bool decode(Decoder& d, Header& h, uint8_t* pixels, size_t row_bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d, on_error, on_warning);
  if (png == nullptr) {
    std::snprintf(d.error, sizeof d.error, "out of memory");
    return false;
  }
  png_infop info = png_create_info_struct(png);
  png_bytep* rows = nullptr;
  if (setjmp(d.jump) != 0) {
    std::free(rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  if (info == nullptr) png_error(png, "out of memory");
  png_set_read_fn(png, &d, on_read);
  png_read_info(png, info);
  h.width = png_get_image_width(png, info);
  h.height = png_get_image_height(png, info);
  h.bit_depth = png_get_bit_depth(png, info);
  h.color_type = png_get_color_type(png, info);
  h.channels = png_get_channels(png, info);
  if (pixels != nullptr) {
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    rows = static_cast<png_bytep*>(std::calloc(h.height, sizeof(png_bytep)));
    if (rows == nullptr) png_error(png, "out of memory");
    for (uint32_t y = 0; y < h.height; ++y)
      rows[y] = pixels + y * row_bytes;
    png_read_image(png, rows);
  }
  std::free(rows);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

const char* color_type_name(int type) {
  switch (type) {
    case PNG_COLOR_TYPE_GRAY:
      return "Grayscale";
    case PNG_COLOR_TYPE_PALETTE:
      return "Indexed";
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return "GrayscaleAlpha";
    case PNG_COLOR_TYPE_RGB:
      return "Rgb";
    case PNG_COLOR_TYPE_RGB_ALPHA:
      return "Rgba";
  }
  return "Unknown";
}

}  // namespace

std::expected<TrayImage, std::string> TrayImage::from_png(std::span<const uint8_t> bytes,
                                                          bool is_template) {
  Decoder d;
  d.input = bytes;
  Header h;
  if (!decode(d, h, nullptr, 0))
    return std::unexpected(fmt::format("bad tray icon PNG: {}", d.error));

  uint64_t row_bits = static_cast<uint64_t>(h.width) * h.channels * h.bit_depth;
  uint64_t row_bytes = (row_bits + 7) / 8;
  if (h.height != 0 && row_bytes > std::numeric_limits<size_t>::max() / h.height) {
    return std::unexpected(std::string("tray icon PNG is too large"));
  }
  std::vector<uint8_t> frame;
  try {
    frame.assign(static_cast<size_t>(row_bytes * h.height), 0);
  } catch (const std::bad_alloc&) {
    return std::unexpected(std::string("tray icon PNG is too large"));
  }
  Decoder second;
  second.input = bytes;
  if (!decode(second, h, frame.data(), static_cast<size_t>(row_bytes))) {
    return std::unexpected(fmt::format("bad tray icon PNG: {}", second.error));
  }
  if (h.bit_depth != 8) return std::unexpected(std::string("tray icon PNG must be 8-bit"));

  TrayImage image{{}, h.width, h.height, is_template};
  if (h.color_type == PNG_COLOR_TYPE_RGB_ALPHA) {
    image.rgba = std::move(frame);
  } else if (h.color_type == PNG_COLOR_TYPE_RGB) {
    image.rgba.reserve(frame.size() / 3 * 4);
    for (size_t i = 0; i + 2 < frame.size(); i += 3) {
      image.rgba.insert(image.rgba.end(), {frame[i], frame[i + 1], frame[i + 2], 255});
    }
  } else {
    return std::unexpected(
        fmt::format("tray icon PNG color type {} is not supported", color_type_name(h.color_type)));
  }
  return image;
}

TrayImage TrayImage::default_icon() {
  auto icon = from_png(kDefaultIconPng, true);
  if (!icon) base::fatal("the built-in tray icon does not decode: " + icon.error());
  return std::move(*icon);
}

}  // namespace vorlane::tray_menu
