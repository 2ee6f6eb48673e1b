// The mip chain: sRGB tables and linear-light box filtering of premultiplied colour.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "quon/media/image.h"

namespace quon::media::image {

namespace {

struct Tables {
  std::array<float, 256> decode{};
  std::array<float, 256> threshold{};
  std::array<uint8_t, 4097> encode{};
};

double srgb_decode(double c) {
  return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

const Tables& tables() {
  static const Tables t = [] {
    Tables out;
    for (int k = 0; k < 256; ++k)
      out.decode[size_t(k)] = float(srgb_decode(k / 255.0));
    for (int k = 0; k < 255; ++k)
      out.threshold[size_t(k)] = float(srgb_decode((k + 0.5) / 255.0));
    out.threshold[255] = std::numeric_limits<float>::infinity();
    for (int i = 0; i <= 4096; ++i) {
      const float v = float(i) / 4096.0f;
      int n = 0;
      while (n < 255 && out.threshold[size_t(n)] <= v)
        ++n;
      out.encode[size_t(i)] = uint8_t(n);
    }
    return out;
  }();
  return t;
}

uint8_t encode_with(const Tables& t, float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  const uint8_t k = t.encode[size_t(v * 4096.0f)];
  return v >= t.threshold[k] ? uint8_t(k + 1) : k;
}

uint8_t alpha_byte(float alpha) {
  return uint8_t(std::min(255.0f, std::round(alpha * 255.0f)));
}

// Writes one target pixel from a premultiplied linear sum and its weight.
void write_pixel(const Tables& t, const float s[4], float q, uint8_t* out) {
  const float alpha = std::clamp(s[3] / q, 0.0f, 1.0f);
  const uint8_t a = alpha_byte(alpha);
  const float cap = float(a) / 255.0f;
  for (int c = 0; c < 3; ++c)
    out[c] = encode_with(t, std::min(std::max(0.0f, s[c] / q), cap));
  out[3] = a;
}

// A source level read as premultiplied linear RGBA: the builder's straight input for level 1,
// stored levels (already premultiplied) after it.
struct Source {
  const uint8_t* rgba;
  uint32_t width, height;
  bool straight;

  void add(const Tables& t, uint32_t x, uint32_t y, float weight, float s[4]) const {
    const uint8_t* p = rgba + (size_t{y} * width + x) * 4;
    const float a = float(p[3]) / 255.0f;
    const float f = straight ? a * weight : weight;
    s[0] += t.decode[p[0]] * f;
    s[1] += t.decode[p[1]] * f;
    s[2] += t.decode[p[2]] * f;
    s[3] += a * weight;
  }
};

Mip halve_even(const Tables& t, const Source& src) {
  Mip out{{}, src.width / 2, src.height / 2};
  out.rgba.resize(size_t{out.width} * out.height * 4);
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      float s[4] = {0, 0, 0, 0};
      src.add(t, 2 * x, 2 * y, 1, s);
      src.add(t, 2 * x + 1, 2 * y, 1, s);
      src.add(t, 2 * x, 2 * y + 1, 1, s);
      src.add(t, 2 * x + 1, 2 * y + 1, 1, s);
      write_pixel(t, s, 4, &out.rgba[(size_t{y} * out.width + x) * 4]);
    }
  }
  return out;
}

// The source pixels one target pixel covers along an axis, with their overlaps.
struct Span {
  uint32_t first = 0;
  std::vector<double> overlap;
};

std::vector<Span> spans(uint32_t from, uint32_t to) {
  std::vector<Span> out(to);
  const double step = double(from) / double(to);
  for (uint32_t i = 0; i < to; ++i) {
    const double lo = i * step, hi = (i + 1) * step;
    Span& s = out[i];
    s.first = uint32_t(std::floor(lo));
    for (uint32_t k = s.first; k < from && double(k) < hi; ++k)
      s.overlap.push_back(std::min(hi, double(k) + 1) - std::max(lo, double(k)));
  }
  return out;
}

Mip halve_area(const Tables& t, const Source& src) {
  Mip out{{}, std::max(src.width / 2, 1u), std::max(src.height / 2, 1u)};
  out.rgba.resize(size_t{out.width} * out.height * 4);
  const std::vector<Span> xs = spans(src.width, out.width), ys = spans(src.height, out.height);
  const float q = float((double(src.width) / out.width) * (double(src.height) / out.height));
  for (uint32_t y = 0; y < out.height; ++y) {
    for (uint32_t x = 0; x < out.width; ++x) {
      float s[4] = {0, 0, 0, 0};
      for (size_t j = 0; j < ys[y].overlap.size(); ++j)
        for (size_t i = 0; i < xs[x].overlap.size(); ++i)
          src.add(t, xs[x].first + uint32_t(i), ys[y].first + uint32_t(j),
                  float(xs[x].overlap[i] * ys[y].overlap[j]), s);
      write_pixel(t, s, q, &out.rgba[(size_t{y} * out.width + x) * 4]);
    }
  }
  return out;
}

}  // namespace

float srgb_to_linear(uint8_t code) {
  return tables().decode[code];
}

uint8_t linear_to_srgb(float v) {
  return encode_with(tables(), v);
}

Result<Decoded> build_mips(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide ||
      rgba.size() != size_t{width} * height * 4) {
    return std::unexpected("RGBA image dimensions or byte length are invalid");
  }
  const Tables& t = tables();
  Decoded out;
  Mip base{std::vector<uint8_t>(rgba.begin(), rgba.end()), width, height};
  for (size_t i = 0; i < base.rgba.size(); i += 4) {
    const uint8_t alpha = base.rgba[i + 3];
    if (alpha == 255) continue;
    const float a = float(alpha) / 255.0f;
    for (size_t c = 0; c < 3; ++c)
      base.rgba[i + c] =
          encode_with(t, std::min(a, std::max(0.0f, a * t.decode[base.rgba[i + c]])));
  }
  out.mips.push_back(std::move(base));
  Source src{rgba.data(), width, height, true};
  while (src.width > 1 || src.height > 1) {
    Mip next = src.width % 2 == 0 && src.height % 2 == 0 ? halve_even(t, src) : halve_area(t, src);
    out.mips.push_back(std::move(next));
    const Mip& last = out.mips.back();
    src = Source{last.rgba.data(), last.width, last.height, false};
  }
  return out;
}

}  // namespace quon::media::image
