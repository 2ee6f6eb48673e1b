// SVG rasterising with librsvg and cairo: natural or requested pixel size, straight alpha out.
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/media/image.h"

namespace quon::media::image {

namespace {

constexpr size_t kMaxSvgBytes = 33'554'432;
// The longest side of a canvas, asked for or natural.
constexpr uint32_t kMaxSvgSide = 4096;
// SVG documents inside data URLs, inside data URLs...: deeper ones are refused.
constexpr int kMaxNesting = 4;
constexpr const char* kEmbeddedLimits =
    "SVG: an embedded image exceeds the decoder limits (8192 pixels a side, 256 MiB)";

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

// The text of gzip-compressed SVG, as the library will see it; none past the size limit or
// when it does not inflate.
std::optional<std::string> inflated(std::span<const uint8_t> bytes) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 32) != Z_OK) return std::nullopt;
  std::string out;
  z.next_in = const_cast<Bytef*>(bytes.data());
  z.avail_in = uInt(bytes.size());
  int rc = Z_OK;
  char chunk[65536];
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - z.avail_out);
    if (out.size() > kMaxSvgBytes) rc = Z_MEM_ERROR;
    if (rc == Z_BUF_ERROR && z.avail_in == 0) break;
  }
  inflateEnd(&z);
  if (rc != Z_STREAM_END && rc != Z_BUF_ERROR) return std::nullopt;
  return out;
}

// The text with XML's character references and predefined entities replaced, so that a data URL
// written with them is found as the parser will read it.
std::string dereferenced(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const size_t semi = text.find(';', i);
    if (semi == std::string_view::npos || semi - i > 12) {
      out += text[i];
      continue;
    }
    const std::string_view name = text.substr(i + 1, semi - i - 1);
    uint32_t code = 0;
    if (name.starts_with("#x") || name.starts_with("#X")) {
      code = uint32_t(std::strtoul(std::string(name.substr(2)).c_str(), nullptr, 16));
    } else if (name.starts_with("#")) {
      code = uint32_t(std::strtoul(std::string(name.substr(1)).c_str(), nullptr, 10));
    } else {
      static constexpr std::pair<std::string_view, char> kNamed[] = {
          {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
      for (const auto& [n, c] : kNamed)
        if (name == n) code = uint8_t(c);
    }
    if (code == 0 || code > 0x7F) {
      // Only ASCII matters to a data URL; anything else keeps its reference.
      out += text[i];
      continue;
    }
    out += char(code);
    i = semi;
  }
  return out;
}

bool iequal_prefix(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(s[i]) != prefix[i]) return false;
  }
  return true;
}

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  return -1;
}

std::vector<uint8_t> data_url_payload(std::string_view payload, bool base64) {
  std::vector<uint8_t> out;
  if (base64) {
    uint32_t acc = 0;
    int bits = 0;
    for (char c : payload) {
      const int v = base64_value(c);
      if (v < 0) continue;
      acc = acc << 6 | uint32_t(v);
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push_back(uint8_t(acc >> bits));
      }
    }
    return out;
  }
  for (size_t i = 0; i < payload.size(); ++i) {
    const auto hex = [](char c) {
      return c >= '0' && c <= '9'   ? c - '0'
             : c >= 'a' && c <= 'f' ? c - 'a' + 10
             : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                    : -1;
    };
    if (payload[i] == '%' && i + 2 < payload.size() && hex(payload[i + 1]) >= 0 &&
        hex(payload[i + 2]) >= 0) {
      out.push_back(uint8_t(hex(payload[i + 1]) << 4 | hex(payload[i + 2])));
      i += 2;
    } else {
      out.push_back(uint8_t(payload[i]));
    }
  }
  return out;
}

using AnnouncedSize = std::optional<std::pair<uint64_t, uint64_t>>;

void on_size_prepared(GdkPixbufLoader* loader, gint w, gint h, gpointer out) {
  *static_cast<AnnouncedSize*>(out) = std::pair(uint64_t(std::max(w, 0)), uint64_t(std::max(h, 0)));
  gdk_pixbuf_loader_set_size(loader, 0, 0);
}

// The pixel size the image loader announces for the bytes, without decoding them: a size of
// 0 asked at that point stops the loader before it allocates the pixels.
AnnouncedSize announced_size(std::span<const uint8_t> bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (!loader) return std::nullopt;
  AnnouncedSize size;
  g_signal_connect(loader, "size-prepared", G_CALLBACK(on_size_prepared), &size);
  for (size_t at = 0; at < bytes.size() && !size;) {
    const size_t n = std::min<size_t>(65536, bytes.size() - at);
    if (!gdk_pixbuf_loader_write(loader, bytes.data() + at, n, nullptr)) break;
    at += n;
  }
  gdk_pixbuf_loader_close(loader, nullptr);
  g_object_unref(loader);
  return size;
}

// Refuses drawings whose embedded images (data URLs; the library loads nothing else without a
// base location) would decode past the limits, together or one by one. `pixel_bytes` sums what
// the images will take as pixels.
std::optional<std::string> embedded_over_limits(std::span<const uint8_t> bytes, int depth,
                                                uint64_t& pixel_bytes) {
  if (depth > kMaxNesting) return std::string("SVG: embedded documents are nested too deeply");
  std::string text;
  if (bytes.size() >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B) {
    auto plain = inflated(bytes);
    if (!plain) return std::nullopt;  // the library reports it
    text = dereferenced(*plain);
  } else {
    text = dereferenced({reinterpret_cast<const char*>(bytes.data()), bytes.size()});
  }
  for (size_t at = 0; (at = text.find(':', at)) != std::string::npos; ++at) {
    if (at < 4 || !iequal_prefix(std::string_view(text).substr(at - 4), "data:")) continue;
    const size_t comma = text.find(',', at);
    const size_t end = text.find_first_of("\"'<>)", at);
    if (comma == std::string::npos || comma > end) continue;
    const std::string_view type = std::string_view(text).substr(at + 1, comma - at - 1);
    const bool base64 = type.size() >= 7 && iequal_prefix(type.substr(type.size() - 7), ";base64");
    const std::vector<uint8_t> data =
        data_url_payload(std::string_view(text).substr(
                             comma + 1, (end == std::string::npos ? text.size() : end) - comma - 1),
                         base64);
    if (image::sniff_svg(data)) {
      if (auto refused = embedded_over_limits(data, depth + 1, pixel_bytes)) return refused;
      continue;
    }
    const auto size = announced_size(data);
    if (!size) continue;  // nothing the library can decode either
    pixel_bytes += size->first * size->second * 4;
    if (size->first > kMaxSide || size->second > kMaxSide || pixel_bytes > kMaxBytes)
      return std::string(kEmbeddedLimits);
  }
  return std::nullopt;
}

}  // namespace

Result<Raster> rasterize_svg(std::span<const uint8_t> bytes, uint32_t size) try {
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
  // A canvas past the longest side would only be refused later, after costing its memory.
  if (size == 0) size = uint32_t(std::clamp(std::ceil(2 * e), 1.0, double(kMaxSvgSide)));
  size = std::min(size, kMaxSvgSide);
  uint64_t pixel_bytes = 0;
  if (auto refused = embedded_over_limits(bytes, 0, pixel_bytes))
    return std::unexpected(std::move(*refused));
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
} catch (const std::bad_alloc&) {
  // The canvas or its straight copy could not be had.
  return std::unexpected("empty SVG");
}

}  // namespace quon::media::image
