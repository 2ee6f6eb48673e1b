// The raster grid: each draw becomes at most three coverage rectangles with a weight, whose
// coverage of every cell is computed exactly, composited in layer scopes.
#include "quon/motion_gate/check/raster.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "base/saturating.h"
#include "quon/motion/value.h"

namespace quon::motion_gate::check::raster {

namespace {

using display::Instance;
using Rgba = std::array<float, 4>;

bool finite(const std::array<float, 4>& v) {
  return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]) && std::isfinite(v[3]);
}

// (x0, y0, x1, y1) of the instance's rect.
std::array<float, 4> edges(const Instance& in) {
  return {in.rect[0], in.rect[1], in.rect[0] + in.rect[2], in.rect[1] + in.rect[3]};
}

std::array<float, 4> inset(const std::array<float, 4>& r, float dx, float dy) {
  return {r[0] + dx, r[1] + dy, r[2] - dx, r[3] - dy};
}

Draw plain(const std::array<float, 4>& rect, float weight, const Rgba& color) {
  Draw d;
  d.rect = rect;
  d.weight = weight;
  d.color = color;
  return d;
}

// The rectangle less its inset by b on every side.
Draw frame(const std::array<float, 4>& rect, float b, float weight, const Rgba& color) {
  Draw d = plain(rect, weight, color);
  d.cutout = true;
  d.cutout_rect = inset(rect, b, b);
  return d;
}

Draw graded(Draw d, const Rgba& to) {
  d.gradient = true;
  d.color2 = to;
  return d;
}

// Up to three draws of one instance.
struct Draws {
  std::array<Draw, 3> list;
  size_t count = 0;
  void add(const Draw& d) { list[count++] = d; }
};

uint64_t index_floor(float x) {
  return uint64_t(std::max<int64_t>(base::saturating_cast<int64_t>(std::floor(x)), 0));
}

uint64_t index_ceil(float x, uint64_t limit) {
  const int64_t v = std::max<int64_t>(base::saturating_cast<int64_t>(std::ceil(x)), 0);
  return std::min(uint64_t(v), limit);
}

// The cells a scope's draws touched: columns c0 to c1, rows r0 to r1, ends exclusive. Cells
// outside stay zero, so compositing and clearing them would change nothing.
struct Touched {
  uint64_t c0 = ~uint64_t(0), c1 = 0, r0 = ~uint64_t(0), r1 = 0;
  void add(const Touched& t) {
    c0 = std::min(c0, t.c0);
    c1 = std::max(c1, t.c1);
    r0 = std::min(r0, t.r0);
    r1 = std::max(r1, t.r1);
  }
};

class Raster {
 public:
  Raster(std::span<const Icon> icons, uint64_t cols, uint64_t rows, float scale)
      : icons_(icons.begin(), icons.end()),
        cols_(cols),
        rows_(rows),
        cell_(kCell * scale),
        cell_area_(cell_ * cell_),
        usable_(std::isfinite(cell_) && cell_ > 0 && std::isfinite(cell_area_) && cell_area_ > 0) {
    std::sort(icons_.begin(), icons_.end());
    Scope first;
    first.cells.assign(cols_ * rows_, Rgba{});
    first.clip_min = {-INFINITY, -INFINITY};
    first.clip_max = {INFINITY, INFINITY};
    stack_.push_back(std::move(first));
    touched_.emplace_back();
  }

  void instance(const Instance& in) {
    switch (in.kind()) {
      case display::kLayerBegin:
        return open(in);
      case display::kLayerEnd:
        if (stack_.size() > 1) close();
        return;
      default:
        break;
    }
    if (!usable_) return;
    const Draws draws = draws_of(in);
    const Scope& top = stack_.back();
    const std::array<float, 2> cmin{std::fmax(top.clip_min[0], in.clip[0]),
                                    std::fmax(top.clip_min[1], in.clip[1])};
    const std::array<float, 2> cmax{std::fmin(top.clip_max[0], in.clip[2]),
                                    std::fmin(top.clip_max[1], in.clip[3])};
    for (size_t i = 0; i < draws.count; ++i)
      draw(draws.list[i], cmin, cmax, stack_.back());
  }

  std::vector<std::array<int16_t, 3>> finish() {
    while (stack_.size() > 1)
      close();
    std::vector<std::array<int16_t, 3>> out(stack_[0].cells.size());
    for (size_t i = 0; i < out.size(); ++i) {
      // Over black: the premultiplied lanes are the composite.
      const Rgba& c = stack_[0].cells[i];
      const auto lab = motion::value::linear_to_oklab(c[0], c[1], c[2]);
      for (size_t k = 0; k < 3; ++k) {
        const float v = std::clamp(std::round(lab[k] * kLabScale), -32767.0f, 32767.0f);
        out[i][k] = base::saturating_cast<int16_t>(v);  // NaN gives 0
      }
    }
    return out;
  }

 private:
  bool is_icon(const Instance& in) const {
    return !icons_.empty() && std::binary_search(icons_.begin(), icons_.end(),
                                                 icon_key(in.uv[0], in.uv[1], in.params[2]));
  }

  Draws draws_of(const Instance& in) const {
    Draws out;
    const std::array<float, 4> r = edges(in);
    const float b = in.params[0];
    switch (in.kind()) {
      case display::kRoundedRect:
        out.add(plain(r, 1, in.fill));
        if (b > 0) out.add(frame(r, b, 1, in.border));
        break;
      case display::kShadow: {
        const float grow = std::fmax(in.params[2], 0.5f);
        for (const float by : {grow, 0.0f, -grow}) {
          Draw d = plain(inset(r, by, by), 1.0f / 3.0f, in.fill);
          if (in.uv[2] < 0) {
            // Cut to the band window.
            const std::array<float, 4> band{r[0] + in.uv[0], r[1] + in.uv[1], r[0] - in.uv[2],
                                            r[1] + in.uv[3]};
            d.rect = {std::fmax(d.rect[0], band[0]), std::fmax(d.rect[1], band[1]),
                      std::fmin(d.rect[2], band[2]), std::fmin(d.rect[3], band[3])};
          } else if (in.uv[2] > 0) {
            d.cutout = true;
            d.cutout_rect = {r[0] + in.uv[0], r[1] + in.uv[1], r[0] + in.uv[0] + in.uv[2],
                             r[1] + in.uv[1] + in.uv[3]};
          }
          out.add(d);
        }
        break;
      }
      case display::kGlyph: {
        std::array<float, 4> box = r;
        if (in.uv[2] > 2 && in.uv[3] > 2 && is_icon(in)) {
          box = inset(r, in.rect[2] / in.uv[2], in.rect[3] / in.uv[3]);
        }
        out.add(plain(box, 0.35f, in.fill));
        break;
      }
      case display::kGradient:
        if (b > 0) {
          out.add(graded(frame(r, b, 1, in.border), in.uv));
        } else {
          out.add(graded(plain(r, 1, in.fill), in.uv));
        }
        break;
      case display::kStroke: {
        const float ax = in.radii[0], ay = in.radii[1], cx = in.radii[2], cy = in.radii[3];
        const std::array<float, 4> box{std::fmin(ax, cx) - b, std::fmin(ay, cy) - b,
                                       std::fmax(ax, cx) + b, std::fmax(ay, cy) + b};
        const float length = std::sqrt((cx - ax) * (cx - ax) + (cy - ay) * (cy - ay));
        const float box_area = (box[2] - box[0]) * (box[3] - box[1]);
        const float weight = std::fmin(2 * b * (2 * b + length) / std::fmax(box_area, 0.001f), 1);
        out.add(plain(box, weight, in.fill));
        break;
      }
      case display::kTriangle: {
        const float xs[3] = {in.radii[0], in.radii[2], in.uv[0]};
        const float ys[3] = {in.radii[1], in.radii[3], in.uv[1]};
        const std::array<float, 4> box{
            std::fmin(std::fmin(xs[0], xs[1]), xs[2]), std::fmin(std::fmin(ys[0], ys[1]), ys[2]),
            std::fmax(std::fmax(xs[0], xs[1]), xs[2]), std::fmax(std::fmax(ys[0], ys[1]), ys[2])};
        out.add(plain(box, 0.5f, in.fill));
        break;
      }
      case display::kImage: {
        const float a = in.fill[3];
        out.add(plain(r, 1, {a / 2, a / 2, a / 2, a}));
        break;
      }
      case display::kDashedBorder:
        out.add(graded(frame(r, b, 0.5f, in.fill), in.border));
        break;
      case display::kGradientStop: {
        Rgba mean;
        for (size_t k = 0; k < 4; ++k)
          mean[k] = (in.fill[k] + in.border[k]) / 2;
        const float weight =
            std::fmin(std::fabs(std::fmod(in.params[3], 2.0f) - std::fmod(in.params[0], 2.0f)), 1);
        out.add(plain(r, weight, mean));
        break;
      }
      default:
        break;
    }
    return out;
  }

  void draw(const Draw& d, const std::array<float, 2>& cmin, const std::array<float, 2>& cmax,
            Scope& s) {
    if (!(d.weight > 0) || !(d.color[3] > 0.0001f)) return;
    if (!finite(d.rect)) return;
    const float lox = std::fmax(d.rect[0], cmin[0]), loy = std::fmax(d.rect[1], cmin[1]);
    const float hix = std::fmin(d.rect[2], cmax[0]), hiy = std::fmin(d.rect[3], cmax[1]);
    if (!(lox < hix) || !(loy < hiy)) return;
    const uint64_t c0 = index_floor(lox / cell_), c1 = index_ceil(hix / cell_, cols_);
    const uint64_t r0 = index_floor(loy / cell_), r1 = index_ceil(hiy / cell_, rows_);
    if (c0 >= c1 || r0 >= r1) return;
    touched_.back().add({c0, c1, r0, r1});
    float cx0 = 0, cy0 = 0, cx1 = 0, cy1 = 0;
    if (d.cutout) {
      cx0 = std::fmax(d.cutout_rect[0], lox);
      cy0 = std::fmax(d.cutout_rect[1], loy);
      cx1 = std::fmin(d.cutout_rect[2], hix);
      cy1 = std::fmin(d.cutout_rect[3], hiy);
    }
    // From here on nothing is NaN (the cut-out's NaN edges lost to the draw's above), so the
    // plain comparisons agree with the NaN-ignoring ones and keep the loops free of calls.
    const float height = std::max(d.rect[3] - d.rect[1], 0.001f);
    for (uint64_t row = r0; row < r1; ++row) {
      const float top = cell_ * float(row), bottom = cell_ * float(row + 1);
      const float cover_y = std::max(std::min(hiy, bottom) - std::max(loy, top), 0.0f);
      const float cut_y = std::max(std::min(cy1, bottom) - std::max(cy0, top), 0.0f);
      Rgba color = d.color;
      if (d.gradient) {
        const float t = std::clamp(((top + bottom) / 2 - d.rect[1]) / height, 0.0f, 1.0f);
        for (size_t k = 0; k < 4; ++k)
          color[k] = d.color[k] + (d.color2[k] - d.color[k]) * t;
      }
      Rgba* cells = s.cells.data() + row * cols_;
      for (uint64_t col = c0; col < c1; ++col) {
        const float left = cell_ * float(col), right = cell_ * float(col + 1);
        const float cover_x = std::max(std::min(hix, right) - std::max(lox, left), 0.0f);
        float area = cover_x * cover_y;
        if (d.cutout) {
          const float cut_x = std::max(std::min(cx1, right) - std::max(cx0, left), 0.0f);
          area -= cut_x * cut_y;
        }
        const float coverage = std::clamp(area / cell_area_, 0.0f, 1.0f) * d.weight;
        if (!(coverage > 0)) continue;
        Rgba& cell = cells[col];
        const float keep = 1 - color[3] * coverage;
        for (size_t k = 0; k < 4; ++k)
          cell[k] = color[k] * coverage + cell[k] * keep;
      }
    }
  }

  void open(const Instance& in) {
    const Scope& top = stack_.back();
    Scope s;
    if (spare_.empty()) {
      s.cells.assign(cols_ * rows_, Rgba{});
    } else {
      s.cells = std::move(spare_.back());  // cleared when it was closed
      spare_.pop_back();
    }
    s.clip_min = {std::fmax(top.clip_min[0], in.clip[0]), std::fmax(top.clip_min[1], in.clip[1])};
    s.clip_max = {std::fmin(top.clip_max[0], in.clip[2]), std::fmin(top.clip_max[1], in.clip[3])};
    s.opacity = std::fmin(std::fmax(in.fill[3], 0.0f), 1.0f);
    stack_.push_back(std::move(s));
    touched_.emplace_back();
  }

  void close() {
    Scope top = std::move(stack_.back());
    stack_.pop_back();
    const Touched t = touched_.back();
    touched_.pop_back();
    std::vector<Rgba>& below = stack_.back().cells;
    const float o = top.opacity;
    for (uint64_t row = t.r0; row < t.r1; ++row) {
      for (uint64_t i = row * cols_ + t.c0; i < row * cols_ + t.c1; ++i) {
        Rgba& c = top.cells[i];
        const float keep = 1 - o * c[3];
        for (size_t k = 0; k < 4; ++k)
          below[i][k] = c[k] * o + below[i][k] * keep;
        c = Rgba{};
      }
    }
    if (t.r0 < t.r1) touched_.back().add(t);
    spare_.push_back(std::move(top.cells));
  }

  std::vector<Icon> icons_;
  uint64_t cols_, rows_;
  float cell_, cell_area_;
  bool usable_;
  std::vector<Scope> stack_;
  std::vector<Touched> touched_;  // one per open scope
  std::vector<std::vector<Rgba>> spare_;
};

uint64_t cells_across(float points) {
  return std::max<uint64_t>(base::saturating_cast<uint64_t>(std::ceil(points / kCell)), 1);
}

}  // namespace

Icon icon_key(float u, float v, float page) {
  return {uint64_t(std::bit_cast<uint32_t>(u)) << 32 | std::bit_cast<uint32_t>(v),
          std::bit_cast<uint32_t>(page)};
}

std::array<float, 4> Grid::color(uint64_t index) const {
  if (index >= cells.size()) return {0, 0, 0, 1};
  const auto& c = cells[index];
  const auto rgb = motion::value::oklab_to_linear(float(c[0]) / kLabScale, float(c[1]) / kLabScale,
                                                  float(c[2]) / kLabScale);
  return {std::clamp(rgb[0], 0.0f, 1.0f), std::clamp(rgb[1], 0.0f, 1.0f),
          std::clamp(rgb[2], 0.0f, 1.0f), 1};
}

Grid rasterize_with(std::span<const display::Instance> list, std::span<const Icon> icons,
                    float width, float height, float scale) {
  Grid g;
  g.cols = cells_across(width);
  g.rows = cells_across(height);
  Raster r(icons, g.cols, g.rows, scale);
  for (const display::Instance& in : list)
    r.instance(in);
  g.cells = r.finish();
  return g;
}

}  // namespace quon::motion_gate::check::raster
