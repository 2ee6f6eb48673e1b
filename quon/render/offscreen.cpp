// Offscreen targets and PNG output through libpng.
#include "quon/render/offscreen.h"

#include <png.h>

#include <csetjmp>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/file.h"

namespace quon::render {

std::expected<Offscreen, gpu::Error> Offscreen::with_format(const gpu::Device& device,
                                                            uint32_t width, uint32_t height,
                                                            gpu::TextureFormat format) {
  Offscreen o;
  auto t = device.create_texture({"offscreen",
                                  {width, height, 1},
                                  1,
                                  1,
                                  format,
                                  gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc |
                                      gpu::TextureUsage::CopyDst});
  if (!t) return std::unexpected(t.error());
  auto v = t->create_view();
  if (!v) return std::unexpected(v.error());
  o.width = width;
  o.height = height;
  o.padded_pitch = pitch_for(width);
  auto b = device.create_buffer({"readback", uint64_t{o.padded_pitch} * height,
                                 gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
  if (!b) return std::unexpected(b.error());
  o.texture = *t;
  o.view = *v;
  o.readback = *b;
  return o;
}

void Offscreen::copy_to(const gpu::CommandEncoder& encoder, const gpu::Buffer& dst) const {
  encoder.copy_texture_to_buffer({texture, 0, {}}, {dst, {0, padded_pitch, height}},
                                 {width, height, 1});
}

namespace {

struct Encoder {
  std::vector<uint8_t> bytes;
  std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t length) {
  auto* e = static_cast<Encoder*>(png_get_io_ptr(png));
  e->bytes.insert(e->bytes.end(), data, data + length);
}

void on_flush(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
  auto* e = static_cast<Encoder*>(png_get_error_ptr(png));
  e->error = message ? message : "PNG encoding failed";
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// Encodes into memory; answers false with the encoder's message on failure.
bool encode(Encoder& e, uint32_t width, uint32_t height, const uint8_t* rgba) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &e, on_error, on_warning);
  if (!png) {
    e.error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    e.error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &e, on_write, on_flush);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
  png_write_info(png, info);
  const size_t row = size_t{width} * 4;
  for (uint32_t y = 0; y < height; ++y)
    png_write_row(png, const_cast<png_bytep>(rgba + y * row));
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

std::optional<std::vector<uint8_t>> encode_png(uint32_t width, uint32_t height,
                                               std::span<const uint8_t> rgba) {
  if (width == 0 || height == 0 || rgba.size() != size_t{width} * height * 4) return std::nullopt;
  Encoder e;
  if (!encode(e, width, height, rgba.data())) return std::nullopt;
  return std::move(e.bytes);
}

std::expected<void, std::string> write_png(const std::filesystem::path& path, uint32_t width,
                                           uint32_t height, std::span<const uint8_t> rgba) {
  if (path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(ec.message());
  }
  if (rgba.size() != size_t{width} * height * 4) {
    return std::unexpected("PNG encoding failed: " + std::to_string(rgba.size()) + " bytes for a " +
                           std::to_string(width) + "x" + std::to_string(height) + " RGBA image");
  }
  Encoder e;
  if (!encode(e, width, height, rgba.data()))
    return std::unexpected("PNG encoding failed: " + e.error);
  std::string_view bytes(reinterpret_cast<const char*>(e.bytes.data()), e.bytes.size());
  return base::write_file_atomic(path, bytes, 0666);
}

}  // namespace quon::render
