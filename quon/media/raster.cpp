// Raster decoding: PNG, JPEG and TIFF into straight-alpha RGBA8 with their orientation applied,
// within the decoder limits (8192 pixels a side, 256 MiB of output).
#include <algorithm>
#include <csetjmp>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <vector>

// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>
#include <libexif/exif-data.h>
#include <png.h>
#include <tiffio.h>

#include "quon/media/image.h"

namespace quon::media::image {

namespace {

constexpr const char* kLimits = kLimitsMessage;
// Ancillary chunks kept per image: libpng's own default, set here so no build can lift it.
constexpr png_uint_32 kMaxPngChunks = 1000;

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
  bool over_user_limit = false;  // libpng warns so, then fails with "Invalid IHDR data"
};

struct PngInput {
  std::span<const uint8_t> bytes;
  size_t at = 0;
};

// libpng's allocations, counted so that one image's chunks and buffers stay within the limits.
struct PngMemory {
  uint64_t live = 0;
};

png_voidp png_allocate(png_structp png, png_alloc_size_t n) {
  auto* memory = static_cast<PngMemory*>(png_get_mem_ptr(png));
  if (n > kMaxBytes - memory->live) return nullptr;
  auto* block = static_cast<max_align_t*>(std::malloc(sizeof(max_align_t) + n));
  if (!block) return nullptr;
  *reinterpret_cast<size_t*>(block) = n;
  memory->live += n;
  return block + 1;
}

void png_release(png_structp png, png_voidp p) {
  if (!p) return;
  auto* block = static_cast<max_align_t*>(p) - 1;
  static_cast<PngMemory*>(png_get_mem_ptr(png))->live -= *reinterpret_cast<size_t*>(block);
  std::free(block);
}

Result<Raster> decode_png(std::span<const uint8_t> bytes) {
  PngError err;
  PngMemory memory;
  png_structp png = png_create_read_struct_2(
      PNG_LIBPNG_VER_STRING, &err,
      [](png_structp p, png_const_charp msg) {
        auto* e = static_cast<PngError*>(png_get_error_ptr(p));
        e->message = msg;
        std::longjmp(e->jump, 1);
      },
      [](png_structp p, png_const_charp msg) {
        if (std::strstr(msg, "exceeds user limit"))
          static_cast<PngError*>(png_get_error_ptr(p))->over_user_limit = true;
      },
      &memory, png_allocate, png_release);
  if (!png) return std::unexpected("PNG: out of memory");
  png_set_user_limits(png, kMaxSide, kMaxSide);
  png_set_chunk_cache_max(png, kMaxPngChunks);
  png_set_chunk_malloc_max(png, kMaxBytes);
  png_infop info = png_create_info_struct(png);
  Raster out;
  PngInput input{bytes};
  std::vector<png_bytep> rows;
  // Nothing with a destructor is made between the jump point and the reads.
  if (setjmp(err.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    if (err.over_user_limit) return std::unexpected(kLimits);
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
  // The library turns no ink into RGB: CMYK and YCCK come out as CMYK and are converted below.
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&cinfo);
  out.width = cinfo.output_width;
  out.height = cinfo.output_height;
  out.rgba.resize(size_t{out.width} * out.height * 4);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.rgba.data() + size_t{cinfo.output_scanline} * out.width * 4;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  // Adobe's writers store ink inverted (0 is full ink) and mark the file with their APP14
  // segment; without it the samples are plain ink amounts.
  const bool inverted = cinfo.saw_Adobe_marker;
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  if (cmyk) {
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
      uint8_t* p = &out.rgba[i];
      const uint32_t k = inverted ? p[3] : 255u - p[3];
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = inverted ? p[c] : 255u - p[c];
        p[c] = uint8_t((v * k + 127) / 255);
      }
      p[3] = 255;
    }
  }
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

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

// The samples of an image whose alpha is unassociated, read as stored: libtiff's RGBA reader
// would premultiply them into 8 bits, losing the colour where alpha is small. None when the
// layout is not one read here (then the RGBA reader serves); a message when reading fails.
std::optional<Result<Raster>> read_unassociated(TIFF* tif, uint32_t w, uint32_t h) {
  uint16_t photometric = 0, samples = 1, bits = 1, planar = PLANARCONFIG_CONTIG,
           format = SAMPLEFORMAT_UINT, extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  const uint16_t colours = photometric == PHOTOMETRIC_RGB ? 3 : 1;
  if (extra_count == 0 || !extra || extra[0] != EXTRASAMPLE_UNASSALPHA) return std::nullopt;
  if (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_MINISBLACK) return std::nullopt;
  if (samples != colours + extra_count || (bits != 8 && bits != 16) ||
      planar != PLANARCONFIG_CONTIG || format != SAMPLEFORMAT_UINT)
    return std::nullopt;
  const size_t bytes = bits / 8, pixel = size_t{samples} * bytes, row = size_t{w} * pixel;
  std::vector<uint8_t> stored(row * h);
  const auto fail = [] { return Result<Raster>(std::unexpected("TIFF: " + tiff_message)); };
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tile_size = TIFFTileSize(tif);
    if (tw == 0 || th == 0 || tile_size < tmsize_t(size_t{tw} * th * pixel)) return fail();
    std::vector<uint8_t> tile(static_cast<size_t>(tile_size));
    for (uint32_t ty = 0; ty < h; ty += th) {
      for (uint32_t tx = 0; tx < w; tx += tw) {
        if (TIFFReadTile(tif, tile.data(), tx, ty, 0, 0) < 0) return fail();
        const uint32_t cw = std::min(tw, w - tx), ch = std::min(th, h - ty);
        for (uint32_t y = 0; y < ch; ++y)
          std::memcpy(&stored[size_t{ty + y} * row + size_t{tx} * pixel],
                      &tile[size_t{y} * tw * pixel], size_t{cw} * pixel);
      }
    }
  } else {
    if (TIFFScanlineSize(tif) < tmsize_t(row)) return fail();
    std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
    for (uint32_t y = 0; y < h; ++y) {
      if (TIFFReadScanline(tif, line.data(), y, 0) < 0) return fail();
      std::memcpy(&stored[size_t{y} * row], line.data(), row);
    }
  }
  // 16-bit samples arrive in the machine's byte order.
  const auto sample = [&](size_t at) -> uint8_t {
    if (bytes == 1) return stored[at];
    uint16_t v;
    std::memcpy(&v, &stored[at], 2);
    return uint8_t((uint32_t{v} * 255 + 32767) / 65535);
  };
  Raster out{w, h, std::vector<uint8_t>(size_t{w} * h * 4)};
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    const size_t at = i * pixel;
    uint8_t* o = &out.rgba[i * 4];
    for (int c = 0; c < 3; ++c)
      o[c] = sample(at + size_t(colours == 3 ? c : 0) * bytes);
    o[3] = sample(at + colours * bytes);
  }
  return out;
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
  // Mapped: libtiff reads some layouts (single uncompressed tiles among them) only from a map,
  // and the bytes are in memory already.
  std::unique_ptr<TIFF, TiffCloser> tif(TIFFClientOpen(
      "memory", "r", &input,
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
      [](thandle_t h, tdata_t* base, toff_t* size) {
        // Read-only: libtiff does not write through a map of a file opened for reading.
        auto* in = static_cast<TiffInput*>(h);
        *base = const_cast<uint8_t*>(in->bytes.data());
        *size = in->bytes.size();
        return 1;
      },
      [](thandle_t, tdata_t, toff_t) {}));
  if (!tif) return std::unexpected("TIFF: " + tiff_message);
  uint32_t w = 0, h = 0;
  uint16_t orientation = ORIENTATION_TOPLEFT, extra_count = 0;
  uint16_t* extra = nullptr;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
  if (!within_limits(w, h, 4)) return std::unexpected(kLimits);
  // Both readers return the rows as stored; the orientation is then applied like an EXIF one.
  const int stored = orientation >= 1 && orientation <= 8 ? orientation : ORIENTATION_TOPLEFT;
  if (auto straight = read_unassociated(tif.get(), w, h)) {
    if (!*straight) return std::unexpected(std::move(straight->error()));
    return oriented(std::move(**straight), stored);
  }
  std::vector<uint32_t> raster(size_t{w} * h);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), stored, 0))
    return std::unexpected("TIFF: " + tiff_message);
  tif.reset();
  // Associated alpha comes back premultiplied, as the file holds it.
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

Result<Raster> decode_raster(std::span<const uint8_t> b) try {
  if (b.size() >= 8 && png_sig_cmp(b.data(), 0, 8) == 0) return decode_png(b);
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return decode_jpeg(b);
  if (b.size() >= 4 && ((b[0] == 'I' && b[1] == 'I' && b[2] == 42 && b[3] == 0) ||
                        (b[0] == 'M' && b[1] == 'M' && b[2] == 0 && b[3] == 42))) {
    return decode_tiff(b);
  }
  return std::unexpected("the image format could not be determined");
} catch (const std::bad_alloc&) {
  return std::unexpected(kLimits);
}

}  // namespace quon::media::image
