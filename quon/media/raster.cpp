// Raster decoding: PNG, JPEG and TIFF into straight-alpha RGBA8 with their orientation applied,
// within the decoder limits (8192 pixels a side, 256 MiB of output).
#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <tiffio.h>

#include "quon/media/image.h"

namespace quon::media::image {

namespace {

constexpr uint64_t kMaxBytes = 268'435'456;
constexpr const char* kLimits = "image exceeds the decoder limits (8192 pixels a side, 256 MiB)";

bool within_limits(uint64_t width, uint64_t height, uint64_t bytes_per_pixel) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         width * height * bytes_per_pixel <= kMaxBytes;
}

// The EXIF orientation (1 to 8) of a TIFF-structured EXIF block that starts with "Exif\0\0";
// 1 when it has none or cannot be read.
int exif_orientation(const uint8_t* data, size_t size) {
  ExifData* exif = exif_data_new_from_data(data, unsigned(size));
  if (!exif) return 1;
  int out = 1;
  if (ExifEntry* e = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION)) {
    if (e->format == EXIF_FORMAT_SHORT && e->components >= 1) {
      const int v = exif_get_short(e->data, exif_data_get_byte_order(exif));
      if (v >= 1 && v <= 8) out = v;
    }
  }
  exif_data_unref(exif);
  return out;
}

// The image with an EXIF orientation applied: flips for 2 to 4, a transposition for 5 to 8.
Raster oriented(Raster in, int orientation) {
  if (orientation <= 1 || orientation > 8) return in;
  const uint32_t w = in.width, h = in.height;
  const bool swap = orientation >= 5;
  Raster out{swap ? h : w, swap ? w : h, std::vector<uint8_t>(in.rgba.size())};
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      uint32_t sx = x, sy = y;
      switch (orientation) {
        case 2:
          sx = w - 1 - x;
          break;
        case 3:
          sx = w - 1 - x;
          sy = h - 1 - y;
          break;
        case 4:
          sy = h - 1 - y;
          break;
        case 5:
          sx = y;
          sy = x;
          break;
        case 6:
          sx = y;
          sy = h - 1 - x;
          break;
        case 7:
          sx = w - 1 - y;
          sy = h - 1 - x;
          break;
        default:
          sx = w - 1 - y;
          sy = x;
          break;
      }
      std::memcpy(&out.rgba[(size_t{y} * out.width + x) * 4], &in.rgba[(size_t{sy} * w + sx) * 4],
                  4);
    }
  }
  return out;
}

struct PngError {
  std::jmp_buf jump;
  std::string message;
};

struct PngInput {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

Result<Raster> decode_png(std::span<const uint8_t> bytes) {
  PngError err;
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &err,
      [](png_structp p, png_const_charp msg) {
        auto* e = static_cast<PngError*>(png_get_error_ptr(p));
        e->message = msg;
        std::longjmp(e->jump, 1);
      },
      [](png_structp, png_const_charp) {});
  if (!png) return std::unexpected("PNG: out of memory");
  png_infop info = png_create_info_struct(png);
  Raster out;
  PngInput input{bytes};
  std::vector<png_bytep> rows;
  // Nothing with a destructor is made between the jump point and the reads.
  if (setjmp(err.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::unexpected("PNG: " + err.message);
  }
  png_set_read_fn(png, &input, [](png_structp p, png_bytep to, size_t n) {
    auto* in = static_cast<PngInput*>(png_get_io_ptr(p));
    if (in->bytes.size() - in->at < n) png_error(p, "unexpected end of data");
    std::memcpy(to, in->bytes.data() + in->at, n);
    in->at += n;
  });
  png_read_info(png, info);
  const png_uint_32 w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  const int depth = png_get_bit_depth(png, info);
  if (!within_limits(w, h, depth > 8 ? 8 : 4)) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::unexpected(kLimits);
  }
  png_set_expand(png);
  png_set_gray_to_rgb(png);
  png_set_scale_16(png);
  png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out.width = w;
  out.height = h;
  out.rgba.resize(size_t{w} * h * 4);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y)
    rows[y] = out.rgba.data() + size_t{y} * w * 4;
  png_read_image(png, rows.data());
  png_read_end(png, info);
  int orientation = 1;
  png_uint_32 exif_size = 0;
  png_bytep exif = nullptr;
  if (png_get_eXIf_1(png, info, &exif_size, &exif) != 0 && exif && exif_size > 0) {
    std::vector<uint8_t> block{'E', 'x', 'i', 'f', 0, 0};
    block.insert(block.end(), exif, exif + exif_size);
    orientation = exif_orientation(block.data(), block.size());
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return oriented(std::move(out), orientation);
}

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

Result<Raster> decode_jpeg(std::span<const uint8_t> bytes) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = [](j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    e->mgr.format_message(c, e->message);
    std::longjmp(e->jump, 1);
  };
  err.mgr.output_message = [](j_common_ptr) {};
  Raster out;
  int orientation = 1;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return std::unexpected(std::string("JPEG: ") + err.message);
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 &&
        std::memcmp(m->data, "Exif\0\0", 6) == 0) {
      orientation = exif_orientation(m->data, m->data_length);
      break;
    }
  }
  if (!within_limits(cinfo.image_width, cinfo.image_height, 4)) {
    jpeg_destroy_decompress(&cinfo);
    return std::unexpected(kLimits);
  }
  cinfo.out_color_space = JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.rgba.resize(size_t{out.width} * out.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.rgba.data() + size_t{cinfo.output_scanline} * out.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return oriented(std::move(out), orientation);
}

struct TiffInput {
  std::span<const uint8_t> bytes;
  toff_t at = 0;
};

thread_local std::string tiff_message;

void tiff_error(const char*, const char* fmt, va_list args) {
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, args);
  tiff_message = buf;
}

Result<Raster> decode_tiff(std::span<const uint8_t> bytes) {
  static const bool handlers = [] {
    TIFFSetErrorHandler(tiff_error);
    TIFFSetWarningHandler(nullptr);
    return true;
  }();
  (void)handlers;
  tiff_message = "could not read the image";
  TiffInput input{bytes};
  TIFF* tif = TIFFClientOpen(
      "memory", "rm", &input,
      [](thandle_t h, tdata_t to, tsize_t n) -> tsize_t {
        auto* in = static_cast<TiffInput*>(h);
        const toff_t left = in->at < in->bytes.size() ? in->bytes.size() - in->at : 0;
        const tsize_t take = tsize_t(std::min<toff_t>(left, toff_t(n)));
        std::memcpy(to, in->bytes.data() + in->at, size_t(take));
        in->at += toff_t(take);
        return take;
      },
      [](thandle_t, tdata_t, tsize_t) -> tsize_t { return 0; },
      [](thandle_t h, toff_t off, int whence) -> toff_t {
        auto* in = static_cast<TiffInput*>(h);
        const toff_t base = whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->bytes.size() : 0;
        in->at = base + off;
        return in->at;
      },
      [](thandle_t) { return 0; },
      [](thandle_t h) -> toff_t { return static_cast<TiffInput*>(h)->bytes.size(); },
      [](thandle_t, tdata_t*, toff_t*) { return 0; }, [](thandle_t, tdata_t, toff_t) {});
  if (!tif) return std::unexpected("TIFF: " + tiff_message);
  uint32_t w = 0, h = 0;
  uint16_t orientation = ORIENTATION_TOPLEFT, samples = 0, extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (!within_limits(w, h, 4)) {
    TIFFClose(tif);
    return std::unexpected(kLimits);
  }
  std::vector<uint32_t> raster(size_t{w} * h);
  // Asked for in the file's own orientation, libtiff returns the rows as stored; the
  // orientation is then applied like an EXIF one.
  const int stored = orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
  if (!TIFFReadRGBAImageOriented(tif, w, h, raster.data(), stored, 0)) {
    TIFFClose(tif);
    return std::unexpected("TIFF: " + tiff_message);
  }
  TIFFClose(tif);
  // libtiff hands alpha back premultiplied.
  const bool alpha = extra_count > 0;
  Raster out{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    uint8_t* o = &out.rgba[i * 4];
    o[0] = uint8_t(TIFFGetR(p));
    o[1] = uint8_t(TIFFGetG(p));
    o[2] = uint8_t(TIFFGetB(p));
    o[3] = uint8_t(TIFFGetA(p));
    if (alpha && o[3] < 255) {
      const uint32_t a = o[3];
      for (int c = 0; c < 3; ++c)
        o[c] = a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (o[c] * 255u + a / 2) / a));
    }
  }
  return oriented(std::move(out), stored);
}

}  // namespace

Result<Raster> decode_raster(std::span<const uint8_t> b) {
  if (b.size() >= 8 && png_sig_cmp(b.data(), 0, 8) == 0) return decode_png(b);
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return decode_jpeg(b);
  if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42))) {
    return decode_tiff(b);
  }
  return std::unexpected("the image format could not be determined");
}

}  // namespace quon::media::image
