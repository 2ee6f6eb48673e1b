// SVG icon markup to coverage: a small reader of path-like elements, stroked with FreeType.
#include "quon/text/icon.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

namespace quon::text {

namespace {

struct Pt {
  double x = 0, y = 0;
};

struct Seg {
  enum class Kind : uint8_t { Line = 1, Quadratic = 2, Cubic = 3 };
  Kind kind;
  Pt a, b, c;
};

struct Contour {
  Pt start;
  std::vector<Seg> segs;
  bool closed = false;
};

struct Element {
  std::string_view tag;
  std::string_view attrs;
};

std::optional<std::string_view> attr(std::string_view attrs, std::string_view name) {
  size_t at = 0;
  while ((at = attrs.find(name, at)) != std::string_view::npos) {
    bool starts = at == 0 || attrs[at - 1] == ' ' || attrs[at - 1] == '\t' || attrs[at - 1] == '\n';
    size_t eq = at + name.size();
    while (eq < attrs.size() && attrs[eq] == ' ')
      ++eq;
    if (starts && eq < attrs.size() && attrs[eq] == '=') {
      size_t q = eq + 1;
      while (q < attrs.size() && attrs[q] == ' ')
        ++q;
      if (q < attrs.size() && (attrs[q] == '"' || attrs[q] == '\'')) {
        size_t end = attrs.find(attrs[q], q + 1);
        if (end == std::string_view::npos) return std::nullopt;
        return attrs.substr(q + 1, end - q - 1);
      }
    }
    at += name.size();
  }
  return std::nullopt;
}

std::vector<Element> elements(std::string_view svg) {
  std::vector<Element> out;
  size_t i = 0;
  while ((i = svg.find('<', i)) != std::string_view::npos) {
    size_t end = svg.find('>', i);
    if (end == std::string_view::npos) break;
    std::string_view body = svg.substr(i + 1, end - i - 1);
    i = end + 1;
    if (body.empty() || body[0] == '/' || body[0] == '!' || body[0] == '?') continue;
    size_t sp = body.find_first_of(" \t\n/");
    out.push_back({body.substr(0, sp), sp == std::string_view::npos ? "" : body.substr(sp)});
  }
  return out;
}

// Reads numbers separated by white space or commas; flags of arcs may be packed ("11").
class Numbers {
 public:
  explicit Numbers(std::string_view s) : s_(s) {}
  void skip() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == ',' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }
  bool has_number() {
    skip();
    return i_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                              s_[i_] == '+' || s_[i_] == '.');
  }
  std::optional<double> number() {
    if (!has_number()) return std::nullopt;
    double v = 0;
    const char* begin = s_.data() + i_;
    if (*begin == '+') ++begin;
    auto [ptr, ec] = std::from_chars(begin, s_.data() + s_.size(), v);
    if (ec != std::errc()) return std::nullopt;
    i_ = static_cast<size_t>(ptr - s_.data());
    return v;
  }
  std::optional<double> flag() {
    skip();
    if (i_ < s_.size() && (s_[i_] == '0' || s_[i_] == '1')) return s_[i_++] - '0';
    return std::nullopt;
  }
  std::optional<char> command() {
    skip();
    if (i_ < s_.size() && std::isalpha(static_cast<unsigned char>(s_[i_]))) return s_[i_++];
    return std::nullopt;
  }
  bool done() {
    skip();
    return i_ >= s_.size();
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

void arc_to(Contour& c, Pt p0, double rx, double ry, double angle, bool large, bool sweep, Pt p) {
  if (rx == 0 || ry == 0) {
    c.segs.push_back({Seg::Kind::Line, p, {}, {}});
    return;
  }
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  double phi = angle * M_PI / 180.0, cs = std::cos(phi), sn = std::sin(phi);
  double dx = (p0.x - p.x) / 2, dy = (p0.y - p.y) / 2;
  double x1 = cs * dx + sn * dy, y1 = -sn * dx + cs * dy;
  double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
  if (lambda > 1) {
    rx *= std::sqrt(lambda);
    ry *= std::sqrt(lambda);
  }
  double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
  double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
  double k = std::sqrt(std::max(num / den, 0.0)) * (large == sweep ? -1 : 1);
  double cx1 = k * rx * y1 / ry, cy1 = -k * ry * x1 / rx;
  double cx = cs * cx1 - sn * cy1 + (p0.x + p.x) / 2, cy = sn * cx1 + cs * cy1 + (p0.y + p.y) / 2;
  auto ang = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  double t1 = ang(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
  double dt = ang((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
  if (!sweep && dt > 0) dt -= 2 * M_PI;
  if (sweep && dt < 0) dt += 2 * M_PI;
  int n = static_cast<int>(std::ceil(std::fabs(dt) / (M_PI / 2) - 1e-9));
  n = std::max(n, 1);
  double step = dt / n, alpha = 4.0 / 3.0 * std::tan(step / 4);
  auto at = [&](double t) {
    return Pt{cx + rx * std::cos(t) * cs - ry * std::sin(t) * sn,
              cy + rx * std::cos(t) * sn + ry * std::sin(t) * cs};
  };
  auto deriv = [&](double t) {
    return Pt{-rx * std::sin(t) * cs - ry * std::cos(t) * sn,
              -rx * std::sin(t) * sn + ry * std::cos(t) * cs};
  };
  for (int i = 0; i < n; ++i) {
    double a = t1 + step * i, b = a + step;
    Pt pa = at(a), pb = i + 1 == n ? p : at(b), da = deriv(a), db = deriv(b);
    c.segs.push_back({Seg::Kind::Cubic,
                      {pa.x + alpha * da.x, pa.y + alpha * da.y},
                      {pb.x - alpha * db.x, pb.y - alpha * db.y},
                      pb});
  }
}

std::vector<Contour> parse_path(std::string_view d) {
  std::vector<Contour> out;
  Numbers n(d);
  Pt cur, start, last_ctrl;
  char cmd = 0, prev = 0;
  auto contour = [&]() -> Contour& {
    if (out.empty() || out.back().closed) out.push_back({cur, {}, false});
    return out.back();
  };
  while (!n.done()) {
    if (auto c = n.command()) {
      cmd = *c;
    } else if (cmd == 0) {
      break;
    } else if (cmd == 'M') {
      cmd = 'L';  // coordinates after a move are line-tos
    } else if (cmd == 'm') {
      cmd = 'l';
    }
    bool rel = std::islower(static_cast<unsigned char>(cmd));
    char up = static_cast<char>(std::toupper(static_cast<unsigned char>(cmd)));
    auto pt = [&]() -> std::optional<Pt> {
      auto x = n.number();
      auto y = n.number();
      if (!x || !y) return std::nullopt;
      return rel ? Pt{cur.x + *x, cur.y + *y} : Pt{*x, *y};
    };
    if (up == 'Z') {
      if (!out.empty() && !out.back().closed) {
        out.back().closed = true;
      }
      cur = start;
      prev = 'Z';
      if (n.has_number()) break;
      continue;
    }
    if (up == 'M') {
      auto p = pt();
      if (!p) break;
      cur = start = *p;
      out.push_back({cur, {}, false});
    } else if (up == 'L') {
      auto p = pt();
      if (!p) break;
      contour().segs.push_back({Seg::Kind::Line, *p, {}, {}});
      cur = *p;
    } else if (up == 'H' || up == 'V') {
      auto v = n.number();
      if (!v) break;
      Pt p = cur;
      if (up == 'H') p.x = rel ? cur.x + *v : *v;
      if (up == 'V') p.y = rel ? cur.y + *v : *v;
      contour().segs.push_back({Seg::Kind::Line, p, {}, {}});
      cur = p;
    } else if (up == 'C' || up == 'S') {
      std::optional<Pt> c1;
      if (up == 'C') {
        c1 = pt();
      } else {
        bool smooth = prev == 'C' || prev == 'S';
        c1 = smooth ? Pt{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
      }
      auto c2 = pt();
      auto p = pt();
      if (!c1 || !c2 || !p) break;
      contour().segs.push_back({Seg::Kind::Cubic, *c1, *c2, *p});
      last_ctrl = *c2;
      cur = *p;
    } else if (up == 'Q' || up == 'T') {
      std::optional<Pt> c1;
      if (up == 'Q') {
        c1 = pt();
      } else {
        bool smooth = prev == 'Q' || prev == 'T';
        c1 = smooth ? Pt{2 * cur.x - last_ctrl.x, 2 * cur.y - last_ctrl.y} : cur;
      }
      auto p = pt();
      if (!c1 || !p) break;
      contour().segs.push_back({Seg::Kind::Quadratic, *c1, *p, {}});
      last_ctrl = *c1;
      cur = *p;
    } else if (up == 'A') {
      auto rx = n.number(), ry = n.number(), rot = n.number();
      auto large = n.flag(), sweep = n.flag();
      auto p = pt();
      if (!rx || !ry || !rot || !large || !sweep || !p) break;
      arc_to(contour(), cur, *rx, *ry, *rot, *large != 0, *sweep != 0, *p);
      cur = *p;
    } else {
      break;  // unknown command: what was read so far is drawn
    }
    prev = up;
  }
  return out;
}

std::vector<Pt> points_of(std::string_view s) {
  std::vector<Pt> out;
  Numbers n(s);
  while (true) {
    auto x = n.number();
    auto y = n.number();
    if (!x || !y) break;
    out.push_back({*x, *y});
  }
  return out;
}

double num_attr(std::string_view attrs, std::string_view name, double fallback) {
  auto v = attr(attrs, name);
  if (!v) return fallback;
  Numbers n(*v);
  return n.number().value_or(fallback);
}

std::vector<Contour> contours_of(const Element& e) {
  if (e.tag == "path") {
    auto d = attr(e.attrs, "d");
    return d ? parse_path(*d) : std::vector<Contour>{};
  }
  if (e.tag == "line") {
    Pt a{num_attr(e.attrs, "x1", 0), num_attr(e.attrs, "y1", 0)};
    Pt b{num_attr(e.attrs, "x2", 0), num_attr(e.attrs, "y2", 0)};
    return {Contour{a, {{Seg::Kind::Line, b, {}, {}}}, false}};
  }
  if (e.tag == "polyline" || e.tag == "polygon") {
    auto pts = points_of(attr(e.attrs, "points").value_or(""));
    if (pts.size() < 2) return {};
    Contour c{pts[0], {}, e.tag == "polygon"};
    for (size_t i = 1; i < pts.size(); ++i)
      c.segs.push_back({Seg::Kind::Line, pts[i], {}, {}});
    return {c};
  }
  if (e.tag == "circle" || e.tag == "ellipse") {
    double cx = num_attr(e.attrs, "cx", 0), cy = num_attr(e.attrs, "cy", 0);
    double rx = e.tag == "circle" ? num_attr(e.attrs, "r", 0) : num_attr(e.attrs, "rx", 0);
    double ry = e.tag == "circle" ? rx : num_attr(e.attrs, "ry", 0);
    if (rx <= 0 || ry <= 0) return {};
    Contour c{{cx + rx, cy}, {}, true};
    arc_to(c, {cx + rx, cy}, rx, ry, 0, false, true, {cx - rx, cy});
    arc_to(c, {cx - rx, cy}, rx, ry, 0, false, true, {cx + rx, cy});
    return {c};
  }
  if (e.tag == "rect") {
    double x = num_attr(e.attrs, "x", 0), y = num_attr(e.attrs, "y", 0);
    double w = num_attr(e.attrs, "width", 0), h = num_attr(e.attrs, "height", 0);
    if (w <= 0 || h <= 0) return {};
    // Corner radii as SVG reads them: a missing one takes the other's value, each is at most
    // half its side, and a radius of 0 or less gives square corners.
    const bool has_rx = attr(e.attrs, "rx").has_value(), has_ry = attr(e.attrs, "ry").has_value();
    double rx = num_attr(e.attrs, "rx", 0), ry = num_attr(e.attrs, "ry", 0);
    if (!has_rx) rx = ry;
    if (!has_ry) ry = rx;
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    if (rx <= 0 || ry <= 0) {
      Contour c{{x, y},
                {{Seg::Kind::Line, {x + w, y}, {}, {}},
                 {Seg::Kind::Line, {x + w, y + h}, {}, {}},
                 {Seg::Kind::Line, {x, y + h}, {}, {}}},
                true};
      return {c};
    }
    Contour c{{x + rx, y}, {}, true};
    const auto line = [&](Pt p) { c.segs.push_back({Seg::Kind::Line, p, {}, {}}); };
    line({x + w - rx, y});
    arc_to(c, {x + w - rx, y}, rx, ry, 0, false, true, {x + w, y + ry});
    line({x + w, y + h - ry});
    arc_to(c, {x + w, y + h - ry}, rx, ry, 0, false, true, {x + w - rx, y + h});
    line({x + rx, y + h});
    arc_to(c, {x + rx, y + h}, rx, ry, 0, false, true, {x, y + h - ry});
    line({x, y + ry});
    arc_to(c, {x, y + ry}, rx, ry, 0, false, true, {x + rx, y});
    return {c};
  }
  return {};
}

class Transform {
 public:
  Transform(double min_x, double min_y, double view, uint32_t size)
      : min_x_(min_x), min_y_(min_y), k_(size / view), size_(size) {}
  FT_Vector operator()(Pt p) const {
    // Outline y grows upwards; the bitmap's first row is its top.
    return FT_Vector{static_cast<FT_Pos>(std::lround((p.x - min_x_) * k_ * 64)),
                     static_cast<FT_Pos>(std::lround((size_ - (p.y - min_y_) * k_) * 64))};
  }
  double scale() const { return k_; }

 private:
  double min_x_, min_y_, k_;
  uint32_t size_;
};

void render(FT_Library lib, FT_Outline& outline, uint32_t size, std::vector<uint8_t>& out) {
  std::vector<uint8_t> tmp(size_t{size} * size, 0);
  FT_Bitmap bm{};
  bm.rows = size;
  bm.width = size;
  bm.pitch = static_cast<int>(size);
  bm.buffer = tmp.data();
  bm.pixel_mode = FT_PIXEL_MODE_GRAY;
  bm.num_grays = 256;
  FT_Raster_Params params{};
  params.target = &bm;
  params.source = &outline;
  params.flags = FT_RASTER_FLAG_AA;
  if (FT_Outline_Render(lib, &outline, &params) != 0) return;
  for (size_t i = 0; i < tmp.size(); ++i)
    out[i] = std::max(out[i], tmp[i]);
}

void stroke(FT_Library lib, const std::vector<Contour>& cs, const Transform& t, double width,
            uint32_t size, std::vector<uint8_t>& out) {
  FT_Stroker stroker = nullptr;
  if (FT_Stroker_New(lib, &stroker)) return;
  FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(width * t.scale() * 32)),
                 FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
  for (const Contour& c : cs) {
    if (c.segs.empty()) continue;
    FT_Vector s = t(c.start);
    // A subpath that never leaves its start at this size (a dot such as "h.01") is a dot of its
    // round caps; FreeType's stroker cannot end a subpath without a direction, so it gets a
    // step of 1/64 pixel.
    const auto away = [&](Pt p) {
      const FT_Vector v = t(p);
      return v.x != s.x || v.y != s.y;
    };
    const bool moves = std::any_of(c.segs.begin(), c.segs.end(), [&](const Seg& g) {
      return away(g.a) || (g.kind != Seg::Kind::Line && away(g.b)) ||
             (g.kind == Seg::Kind::Cubic && away(g.c));
    });
    if (!moves) {
      FT_Vector step{s.x + 1, s.y};
      FT_Stroker_BeginSubPath(stroker, &s, 1);
      FT_Stroker_LineTo(stroker, &step);
      FT_Stroker_EndSubPath(stroker);
      continue;
    }
    FT_Stroker_BeginSubPath(stroker, &s, c.closed ? 0 : 1);
    for (const Seg& g : c.segs) {
      FT_Vector a = t(g.a), b = t(g.b), cc = t(g.c);
      if (g.kind == Seg::Kind::Line) FT_Stroker_LineTo(stroker, &a);
      if (g.kind == Seg::Kind::Quadratic) FT_Stroker_ConicTo(stroker, &a, &b);
      if (g.kind == Seg::Kind::Cubic) FT_Stroker_CubicTo(stroker, &a, &b, &cc);
    }
    if (c.closed) FT_Stroker_LineTo(stroker, &s);
    FT_Stroker_EndSubPath(stroker);
  }
  FT_UInt points = 0, contours = 0;
  FT_Stroker_GetCounts(stroker, &points, &contours);
  FT_Outline outline{};
  if (points > 0 && FT_Outline_New(lib, points, static_cast<FT_Int>(contours), &outline) == 0) {
    outline.n_points = 0;
    outline.n_contours = 0;
    FT_Stroker_Export(stroker, &outline);
    render(lib, outline, size, out);
    FT_Outline_Done(lib, &outline);
  }
  FT_Stroker_Done(stroker);
}

void fill(FT_Library lib, const std::vector<Contour>& cs, const Transform& t, uint32_t size,
          std::vector<uint8_t>& out) {
  std::vector<FT_Vector> pts;
  std::vector<char> tags;
  std::vector<short> ends;
  for (const Contour& c : cs) {
    if (c.segs.empty()) continue;
    pts.push_back(t(c.start));
    tags.push_back(FT_CURVE_TAG_ON);
    for (const Seg& g : c.segs) {
      if (g.kind == Seg::Kind::Quadratic) {
        pts.push_back(t(g.a));
        tags.push_back(FT_CURVE_TAG_CONIC);
        pts.push_back(t(g.b));
      } else if (g.kind == Seg::Kind::Cubic) {
        pts.push_back(t(g.a));
        tags.push_back(FT_CURVE_TAG_CUBIC);
        pts.push_back(t(g.b));
        tags.push_back(FT_CURVE_TAG_CUBIC);
        pts.push_back(t(g.c));
      } else {
        pts.push_back(t(g.a));
      }
      tags.push_back(FT_CURVE_TAG_ON);
    }
    ends.push_back(static_cast<short>(pts.size() - 1));
  }
  if (pts.empty() || pts.size() > 32767) return;
  FT_Outline outline{};
  outline.n_points = static_cast<short>(pts.size());
  outline.n_contours = static_cast<short>(ends.size());
  outline.points = pts.data();
  outline.tags = tags.data();
  outline.contours = ends.data();
  outline.flags = FT_OUTLINE_NONE;
  render(lib, outline, size, out);
}

}  // namespace

std::vector<uint8_t> rasterize_icon(const Icon& icon, uint32_t size, FT_LibraryRec_* library) {
  if (size == 0 || !library) return {};
  double min_x = 0, min_y = 0, view = 24;
  auto els = elements(icon.svg);
  std::string_view root_attrs;
  for (const Element& e : els) {
    if (e.tag != "svg") continue;
    root_attrs = e.attrs;
    if (auto vb = attr(e.attrs, "viewBox")) {
      auto p = points_of(*vb);
      if (p.size() == 2 && p[1].x > 0 && p[1].y > 0) {
        min_x = p[0].x;
        min_y = p[0].y;
        view = std::max(p[1].x, p[1].y);
      }
    }
  }
  Transform t(min_x, min_y, view, size);
  std::vector<uint8_t> out(size_t{size} * size, 0);
  bool drawn = false;
  for (const Element& e : els) {
    auto cs = contours_of(e);
    if (cs.empty()) continue;
    auto get = [&](std::string_view name) {
      auto v = attr(e.attrs, name);
      return v ? v : attr(root_attrs, name);
    };
    // Icons are outline drawings: stroked in the current colour unless they say otherwise.
    auto stroke_attr = get("stroke");
    auto fill_attr = get("fill");
    bool do_stroke = !stroke_attr || *stroke_attr != "none";
    bool do_fill = fill_attr && *fill_attr != "none";
    if (do_fill) fill(library, cs, t, size, out);
    if (do_stroke) {
      double width = 2;
      if (auto w = get("stroke-width")) width = Numbers(*w).number().value_or(2);
      stroke(library, cs, t, width, size, out);
    }
    drawn = drawn || do_fill || do_stroke;
  }
  if (!drawn) return {};
  return out;
}

}  // namespace quon::text
