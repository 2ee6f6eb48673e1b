// SVG rasterising with librsvg and cairo: natural or requested pixel size, straight alpha out.
#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>

#include "quon/media/image.h"

namespace quon::media::image {

namespace {

constexpr size_t kMaxSvgBytes = 33'554'432;

struct Unref {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// The drawing's size in user units: its intrinsic size in pixels, else its view box.
bool drawing_size(RsvgHandle* h, double& w, double& hgt) {
  if (rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt)) return true;
  gboolean has_w = false, has_h = false, has_box = false;
  RsvgLength lw, lh;
  RsvgRectangle box;
  rsvg_handle_get_intrinsic_dimensions(h, &has_w, &lw, &has_h, &lh, &has_box, &box);
  if (!has_box) return false;
  w = box.width;
  hgt = box.height;
  return true;
}

}  // namespace

Result<Raster> rasterize_svg(std::span<const uint8_t> bytes, uint32_t size) {
  if (bytes.size() > kMaxSvgBytes) return std::unexpected("SVG is too large");
  GError* error = nullptr;
  std::unique_ptr<RsvgHandle, Unref> handle(
      rsvg_handle_new_from_data(bytes.data(), bytes.size(), &error));
  if (!handle) {
    std::string message = "SVG: " + std::string(error ? error->message : "could not be parsed");
    if (error) g_error_free(error);
    return std::unexpected(message);
  }
  double w = 0, h = 0;
  if (!drawing_size(handle.get(), w, h) || !(w > 0) || !(h > 0) || !std::isfinite(w) ||
      !std::isfinite(h))
    return std::unexpected("empty SVG");
  const double e = std::max(w, h);
  if (size == 0) size = uint32_t(std::clamp(std::ceil(2 * e), 1.0, 4096.0));
  const double s = double(size) / e;
  const uint32_t pw = uint32_t(std::clamp(std::round(s * w), 1.0, double(size)));
  const uint32_t ph = uint32_t(std::clamp(std::round(s * h), 1.0, double(size)));
  std::unique_ptr<cairo_surface_t, Unref> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(pw), int(ph)));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
    return std::unexpected("empty SVG");
  {
    std::unique_ptr<cairo_t, Unref> cr(cairo_create(surface.get()));
    cairo_scale(cr.get(), s, s);
    const RsvgRectangle viewport{0, 0, w, h};
    if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error)) {
      std::string message = "SVG: " + std::string(error ? error->message : "could not be drawn");
      if (error) g_error_free(error);
      return std::unexpected(message);
    }
  }
  cairo_surface_flush(surface.get());
  const uint8_t* data = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  Raster out{pw, ph, std::vector<uint8_t>(size_t{pw} * ph * 4)};
  for (uint32_t y = 0; y < ph; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + size_t(stride) * y);
    for (uint32_t x = 0; x < pw; ++x) {
      // Cairo's ARGB32 is premultiplied, one native-endian word per pixel.
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      uint8_t* o = &out.rgba[(size_t{y} * pw + x) * 4];
      o[3] = uint8_t(a);
      if (a == 0) {
        o[0] = o[1] = o[2] = 0;
        continue;
      }
      const uint32_t c[3] = {p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF};
      for (int k = 0; k < 3; ++k)
        o[k] = uint8_t(std::min<uint32_t>(255, (c[k] * 255 + a / 2) / a));
    }
  }
  return out;
}

}  // namespace quon::media::image
