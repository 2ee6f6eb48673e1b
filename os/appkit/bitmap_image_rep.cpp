// The bitmap image representation over libpng and libtiff, in memory.
#include "os/appkit/bitmap_image_rep.h"

#include <png.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <memory>

namespace os::appkit {

namespace bitmap_detail {

// A decode cap of the layer itself: callers check sizes first, this only keeps a hostile
// header from asking for gigabytes.
constexpr size_t kMaxPixels = size_t(1) << 28;

struct MemoryFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  size_t pos = 0;
  std::vector<uint8_t>* out = nullptr;  // set when writing
};

tmsize_t read_proc(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (f->out || n < 0) return 0;
  const size_t take = std::min(size_t(n), f->size - std::min(f->pos, f->size));
  if (take) std::memcpy(buf, f->data + f->pos, take);
  f->pos += take;
  return tmsize_t(take);
}

tmsize_t write_proc(thandle_t h, void* buf, tmsize_t n) {
  auto* f = static_cast<MemoryFile*>(h);
  if (!f->out || n < 0) return 0;
  if (f->out->size() < f->pos + size_t(n)) f->out->resize(f->pos + size_t(n));
  std::memcpy(f->out->data() + f->pos, buf, size_t(n));
  f->pos += size_t(n);
  return n;
}

toff_t seek_proc(thandle_t h, toff_t off, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  const size_t size = f->out ? f->out->size() : f->size;
  size_t base = 0;
  if (whence == SEEK_CUR) base = f->pos;
  if (whence == SEEK_END) base = size;
  f->pos = base + size_t(off);
  return toff_t(f->pos);
}

int close_proc(thandle_t) {
  return 0;
}

toff_t size_proc(thandle_t h) {
  auto* f = static_cast<MemoryFile*>(h);
  return toff_t(f->out ? f->out->size() : f->size);
}

int map_proc(thandle_t, void**, toff_t*) {
  return 0;
}

void unmap_proc(thandle_t, void*, toff_t) {}

int quiet(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};

std::unique_ptr<TIFF, TiffCloser> open_memory(MemoryFile& f, const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  TIFFOpenOptionsSetErrorHandlerExtR(opts, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, quiet, nullptr);
  TIFF* t = TIFFClientOpenExt("memory", mode, &f, read_proc, write_proc, seek_proc, close_proc,
                              size_proc, map_proc, unmap_proc, opts);
  TIFFOpenOptionsFree(opts);
  return std::unique_ptr<TIFF, TiffCloser>(t);
}

bool is_png(std::span<const uint8_t> d) {
  static constexpr uint8_t kSig[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
  return d.size() >= 8 && std::equal(kSig, kSig + 8, d.begin());
}

}  // namespace bitmap_detail

namespace bd = bitmap_detail;

std::optional<BitmapImageRep> BitmapImageRep::image_rep_with_data(std::span<const uint8_t> data) {
  BitmapImageRep rep;
  if (bd::is_png(data)) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data.data(), data.size())) return std::nullopt;
    image.format = PNG_FORMAT_RGBA;
    if (image.width == 0 || image.height == 0 ||
        size_t(image.width) * image.height > bd::kMaxPixels) {
      png_image_free(&image);
      return std::nullopt;
    }
    rep.width_ = image.width;
    rep.height_ = image.height;
    rep.rgba_.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rep.rgba_.data(), 0, nullptr)) {
      png_image_free(&image);
      return std::nullopt;
    }
    return rep;
  }
  bd::MemoryFile f{data.data(), data.size(), 0, nullptr};
  auto tif = bd::open_memory(f, "rm");
  if (!tif) return std::nullopt;
  uint32_t w = 0, h = 0;
  if (!TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w) ||
      !TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h) || w == 0 || h == 0 ||
      size_t(w) * h > bd::kMaxPixels)
    return std::nullopt;
  std::vector<uint32_t> raster(size_t(w) * h);
  if (!TIFFReadRGBAImageOriented(tif.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0))
    return std::nullopt;
  rep.width_ = w;
  rep.height_ = h;
  rep.rgba_.resize(raster.size() * 4);
  for (size_t i = 0; i < raster.size(); ++i) {
    const uint32_t p = raster[i];
    rep.rgba_[4 * i] = uint8_t(TIFFGetR(p));
    rep.rgba_[4 * i + 1] = uint8_t(TIFFGetG(p));
    rep.rgba_[4 * i + 2] = uint8_t(TIFFGetB(p));
    rep.rgba_[4 * i + 3] = uint8_t(TIFFGetA(p));
  }
  return rep;
}

std::optional<std::vector<uint8_t>> BitmapImageRep::tiff_representation() const {
  std::vector<uint8_t> out;
  bd::MemoryFile f{nullptr, 0, 0, &out};
  {
    auto tif = bd::open_memory(f, "wm");
    if (!tif) return std::nullopt;
    TIFF* t = tif.get();
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(width_));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(height_));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, uint32_t(height_));
    std::vector<uint8_t> row(width_ * 4);
    for (size_t y = 0; y < height_; ++y) {
      std::memcpy(row.data(), rgba_.data() + y * width_ * 4, row.size());
      if (TIFFWriteScanline(t, row.data(), uint32_t(y), 0) < 0) return std::nullopt;
    }
  }
  return out;
}

std::optional<std::vector<uint8_t>> BitmapImageRep::png_representation() const {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(width_);
  image.height = png_uint_32(height_);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(image, size, 0, rgba_.data(), 0, nullptr))
    return std::nullopt;
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba_.data(), 0, nullptr))
    return std::nullopt;
  out.resize(size);
  return out;
}

}  // namespace os::appkit
