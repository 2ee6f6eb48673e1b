// Decoding, resampling and hot spots of custom cursor images.
#include "quon/platform/cursor_image.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <png.h>

#include <stb_image.h>

namespace quon::platform {

namespace {

bool is_png(std::span<const uint8_t> b) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  return b.size() >= 8 && std::equal(std::begin(kSignature), std::end(kSignature), b.begin());
}

std::expected<Rgba, std::string> decode_png(std::span<const uint8_t> bytes) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return std::unexpected(std::string(image.message));
  image.format = PNG_FORMAT_RGBA;
  Rgba out{std::vector<uint8_t>(PNG_IMAGE_SIZE(image)), image.width, image.height};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return std::unexpected(std::move(message));
  }
  return out;
}

// The weights of a triangle filter from `in` samples to `out`, as (first index, weights) per
// output sample; the filter widens with the reduction when downscaling.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<std::vector<double>> weights;
};

Taps taps(uint32_t in, uint32_t out) {
  const double scale = double(in) / out;
  const double support = std::max(scale, 1.0);
  Taps t;
  for (uint32_t i = 0; i < out; ++i) {
    const double centre = (i + 0.5) * scale;
    const int64_t lo = std::max<int64_t>(0, int64_t(std::floor(centre - support)));
    const int64_t hi = std::min<int64_t>(in, int64_t(std::ceil(centre + support)));
    std::vector<double> w;
    double sum = 0;
    for (int64_t j = lo; j < hi; ++j) {
      const double d = std::fabs((j + 0.5 - centre) / support);
      w.push_back(std::max(0.0, 1 - d));
      sum += w.back();
    }
    if (sum > 0)
      for (double& v : w)
        v /= sum;
    t.first.push_back(uint32_t(lo));
    t.weights.push_back(std::move(w));
  }
  return t;
}

uint8_t to_byte(double v) {
  return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

std::expected<Rgba, std::string> decode_image(std::span<const uint8_t> bytes) {
  if (is_png(bytes)) return decode_png(bytes);
  int w = 0, h = 0, channels = 0;
  stbi_uc* data = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &channels, 4);
  if (!data) return std::unexpected(std::string(stbi_failure_reason()));
  Rgba out{std::vector<uint8_t>(data, data + size_t(w) * h * 4), uint32_t(w), uint32_t(h)};
  stbi_image_free(data);
  return out;
}

Rgba resample(const Rgba& image, uint32_t width, uint32_t height) {
  const uint32_t w0 = image.width, h0 = image.height;
  std::vector<uint8_t> pre(image.pixels.size());
  for (size_t i = 0; i < pre.size(); i += 4) {
    const uint32_t a = image.pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      pre[i + c] = uint8_t((image.pixels[i + c] * a + 127) / 255);
    pre[i + 3] = uint8_t(a);
  }
  // Horizontal pass into 8-bit rows, then the vertical pass.
  const Taps tx = taps(w0, width), ty = taps(h0, height);
  std::vector<uint8_t> rows(size_t(width) * h0 * 4);
  for (uint32_t y = 0; y < h0; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        double v = 0;
        for (size_t k = 0; k < tx.weights[x].size(); ++k)
          v += tx.weights[x][k] * pre[(size_t(y) * w0 + tx.first[x] + k) * 4 + c];
        rows[(size_t(y) * width + x) * 4 + c] = to_byte(v);
      }
  Rgba out{std::vector<uint8_t>(size_t(width) * height * 4), width, height};
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x)
      for (int c = 0; c < 4; ++c) {
        double v = 0;
        for (size_t k = 0; k < ty.weights[y].size(); ++k)
          v += ty.weights[y][k] * rows[((ty.first[y] + k) * width + x) * 4 + c];
        out.pixels[(size_t(y) * width + x) * 4 + c] = to_byte(v);
      }
  for (size_t i = 0; i < out.pixels.size(); i += 4) {
    const uint32_t a = out.pixels[i + 3];
    for (int c = 0; c < 3; ++c)
      out.pixels[i + c] =
          a == 0 ? 0 : uint8_t(std::min<uint32_t>(255, (out.pixels[i + c] * 255 + a / 2) / a));
  }
  return out;
}

std::expected<CursorPixels, std::string> cursor_pixels(const cursor::CursorImage& image,
                                                       float scale) {
  std::expected<Rgba, std::string> decoded = decode_image(image.bytes);
  if (!decoded) return std::unexpected(std::move(decoded.error()));
  const uint32_t w = decoded->width, h = decoded->height;
  if (w > kCursorSideLimit || h > kCursorSideLimit)
    return std::unexpected(fmt::format("{}×{} px is over the {} px limit", w, h, kCursorSideLimit));
  const float s = std::isfinite(scale) && scale > 0 ? scale : 2.0f;
  auto side = [&](uint32_t n) { return uint32_t(std::max(1.0, std::round(double(n) * s * 0.5))); };
  const uint32_t tw = side(w), th = side(h);
  CursorPixels out;
  out.image = tw == w && th == h ? std::move(*decoded) : resample(*decoded, tw, th);
  auto hot = [&](float v, uint32_t limit) {
    const double p = std::floor(double(v) * s);
    return uint32_t(std::clamp(p, 0.0, double(limit - 1)));
  };
  out.hot_x = hot(image.hot_x, tw);
  out.hot_y = hot(image.hot_y, th);
  return out;
}

}  // namespace quon::platform
