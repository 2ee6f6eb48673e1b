// The dump text and the contact sheet.
#include "quon/motion_gate/check/evidence.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace quon::motion_gate::check::evidence {

namespace {

bool matches(const Track& t, std::string_view filter) {
  return filter.empty() || t.name.find(filter) != std::string::npos;
}

std::string paint_text(const paint::Paint& p) {
  std::string out;
  for (const paint::Property& row : paint::PROPERTIES) {
    const std::string v = paint::value(p, row.name);
    const bool transparent = v.size() == 9 && v.ends_with("00");
    if (v == "0.0" || v == "none" || transparent) continue;
    out += fmt::format(" {}={}", row.name, v);
  }
  out += fmt::format(" z={}", p.z);
  if (p.intent != 0) out += fmt::format(" intent={:#x}", p.intent);
  if (p.instant) out += " instant";
  return out;
}

uint8_t encode(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  const float s = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
  return uint8_t(std::min(std::round(s * 255), 255.0f));
}

// Float to unsigned by truncation, saturating at 0.
uint64_t to_unsigned(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1.8e19f) return UINT64_MAX;
  return uint64_t(v);
}

}  // namespace

std::string dump(const Recording& rec, std::string_view filter, uint64_t from, uint64_t to) {
  std::string out;
  for (const Track& t : rec.tracks) {
    if (!matches(t, filter)) continue;
    out += t.name + "\n";
    for (size_t i = 0; i < t.samples.size(); ++i) {
      const auto& [f, s] = t.samples[i];
      if (f < from || f >= to) continue;
      const bool instant = f < rec.instant.size() && rec.instant[f];
      const std::string paint =
          i < t.paints.size() && t.paints[i] ? paint_text(*t.paints[i]) : std::string();
      out += fmt::format(
          "  {:4} [{:7.1f} {:7.1f} {:6.1f} {:6.1f}] vis [{:6.1f} {:6.1f} {:6.1f} {:6.1f}] op "
          "{:.3f} sc {:.3f} {:02b}{}{}\n",
          f, s.rect[0], s.rect[1], s.rect[2], s.rect[3], s.visible[0], s.visible[1], s.visible[2],
          s.visible[3], s.opacity, s.scale, s.flags, instant ? " INSTANT" : "", paint);
    }
  }
  return out;
}

Image sheet(const Recording& rec, uint64_t focus, std::string_view filter) {
  const uint32_t V = uint32_t(to_unsigned(rec.width * 0.25f));
  const uint32_t X = uint32_t(to_unsigned(rec.height * 0.25f));
  std::vector<uint64_t> shown;
  for (uint64_t f = focus >= 4 ? focus - 4 : 0; f <= focus + 4 && f < rec.frames; ++f)
    shown.push_back(f);

  std::vector<size_t> rows;
  if (!filter.empty()) {
    for (size_t slot = 0; slot < paint::kColorSlots; ++slot) {
      bool any = false;
      for (const Track& t : rec.tracks) {
        if (!matches(t, filter)) continue;
        for (uint64_t f : shown) {
          const auto i = t.sample_at(f);
          if (i && *i < t.paints.size() && t.paints[*i] &&
              paint::color_slot(*t.paints[*i], slot).a > 0.02f)
            any = true;
        }
      }
      if (any) rows.push_back(slot);
    }
  }

  Image img;
  img.width = uint32_t((V + 6) * shown.size());
  img.height = uint32_t(X + 4 + 12 * rows.size());
  img.rgb.resize(size_t(img.width) * img.height * 3);
  for (size_t i = 0; i < img.rgb.size(); i += 3) {
    img.rgb[i] = 16;
    img.rgb[i + 1] = 18;
    img.rgb[i + 2] = 22;
  }
  const auto px = [&](uint64_t x, uint64_t y) { return &img.rgb[(y * img.width + x) * 3]; };

  for (size_t k = 0; k < shown.size(); ++k) {
    const uint64_t f = shown[k];
    const uint64_t x0 = k * (V + 6);
    const auto& grid = f < rec.grids.size() ? rec.grids[f] : nullptr;
    if (grid && V && X) {
      for (uint64_t y = 0; y < X; ++y)
        for (uint64_t x = 0; x < V; ++x) {
          const uint64_t col = 4 * x / 12, row = 4 * y / 12;
          if (col >= grid->cols || row >= grid->rows) continue;
          const auto c = grid->color(row * grid->cols + col);
          uint8_t* p = px(x0 + x, y);
          p[0] = encode(c[0]);
          p[1] = encode(c[1]);
          p[2] = encode(c[2]);
        }
    }
    if (f == focus)
      for (uint64_t x = 0; x < V; ++x) {
        uint8_t* p = px(x0 + x, 0);
        p[0] = 255;
        p[1] = 210;
        p[2] = 80;
      }
    for (const Track& t : rec.tracks) {
      const auto i = t.sample_at(f);
      if (!i) continue;
      const Snap& s = t.samples[*i].second;
      const bool picked = !filter.empty() && matches(t, filter);
      const std::array<float, 3> colour =
          picked ? std::array<float, 3>{255, 70, 70} : std::array<float, 3>{200, 205, 215};
      const float alpha = std::clamp(s.opacity, 0.0f, 1.0f) * (picked ? 1.0f : 0.5f);
      const float x = s.visible[0] * 0.25f, y = s.visible[1] * 0.25f;
      const float w = s.visible[2] * 0.25f, h = s.visible[3] * 0.25f;
      if (!(w >= 1) || !(h >= 1)) continue;
      const auto point = [&](uint64_t px_x, uint64_t px_y) {
        if (px_x >= V || px_y >= X) return;
        uint8_t* p = px(x0 + px_x, px_y);
        for (size_t c = 0; c < 3; ++c)
          p[c] = uint8_t(std::min(colour[c] * alpha + float(p[c]) * (1 - alpha), 255.0f));
      };
      for (uint64_t n = 0; n < to_unsigned(w); ++n) {
        point(to_unsigned(x + float(n)), to_unsigned(y));
        point(to_unsigned(x + float(n)), to_unsigned(y + h - 1));
      }
      for (uint64_t n = 0; n < to_unsigned(h); ++n) {
        point(to_unsigned(x), to_unsigned(y + float(n)));
        point(to_unsigned(x + w - 1), to_unsigned(y + float(n)));
      }
    }
    if (rows.empty() || V == 0) continue;
    const paint::Paint* paint = nullptr;
    for (const Track& t : rec.tracks) {
      if (!matches(t, filter)) continue;
      const auto i = t.sample_at(f);
      if (i && *i < t.paints.size() && t.paints[*i]) {
        paint = &*t.paints[*i];
        break;
      }
    }
    if (!paint) continue;
    const uint32_t bw = std::min(V, 80u);
    for (size_t n = 0; n < rows.size(); ++n) {
      const element::Color& c = paint::color_slot(*paint, rows[n]);
      const std::array<float, 3> lanes = {c.r, c.g, c.b};
      for (uint32_t j = 0; j < 10; ++j)
        for (uint32_t i = 0; i < bw; ++i) {
          const float b0 = (i / 5 + j / 5) % 2 == 1 ? 1.0f : 0.0f;
          uint8_t* p = px(x0 + i, X + 4 + 12 * n + j);
          for (size_t l = 0; l < 3; ++l)
            p[l] = encode(std::clamp(lanes[l] * c.a + (1 - c.a) * b0, 0.0f, 1.0f));
        }
    }
  }
  return img;
}

}  // namespace quon::motion_gate::check::evidence
