// FreeType outline decomposition into path elements, and quadratic flattening.
#include "quon/text/outline.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>

#include "quon/text/fixed_26_6.h"

namespace quon::text::outline {

namespace {

Point pt(const FT_Vector* v) {
  return Point{v->x / 64.0, v->y / 64.0};
}

int move_to(const FT_Vector* to, void* user) {
  auto* out = static_cast<std::vector<PathElement>*>(user);
  if (!out->empty() && out->back().kind != kClose) out->push_back({kClose, {}});
  out->push_back({kMoveTo, {pt(to)}});
  return 0;
}
int line_to(const FT_Vector* to, void* user) {
  static_cast<std::vector<PathElement>*>(user)->push_back({kLineTo, {pt(to)}});
  return 0;
}
int conic_to(const FT_Vector* c, const FT_Vector* to, void* user) {
  static_cast<std::vector<PathElement>*>(user)->push_back({kQuadTo, {pt(c), pt(to)}});
  return 0;
}
int cubic_to(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
  static_cast<std::vector<PathElement>*>(user)->push_back({kCubicTo, {pt(c1), pt(c2), pt(to)}});
  return 0;
}

Point mid(Point a, Point b) {
  return {std::fma(b.x - a.x, 0.5, a.x), std::fma(b.y - a.y, 0.5, a.y)};
}

double single(double v) {
  return static_cast<double>(static_cast<float>(v));
}

}  // namespace

std::vector<PathElement> glyph_outline(const FontFace& face, uint32_t glyph, float size_px) {
  std::vector<PathElement> out;
  FT_Face ft = face.ft();
  if (FT_Set_Char_Size(ft, 0, to_26_6(size_px), 72, 72)) {
    return out;
  }
  if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) return out;
  if (ft->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return out;
  FT_Outline_Funcs funcs{move_to, line_to, conic_to, cubic_to, 0, 0};
  if (FT_Outline_Decompose(&ft->glyph->outline, &funcs, &out)) return {};
  if (!out.empty()) out.push_back({kClose, {}});
  return out;
}

void flatten_quad(Point s, Point c, Point e, int depth, std::vector<PathCmd>& out) {
  constexpr double kTolerance = 0.8 * 0.8;
  double dx = s.x + e.x - 2 * c.x;
  double dy = s.y + e.y - 2 * c.y;
  if (depth > 22 || (dx * dx <= kTolerance && dy * dy <= kTolerance)) {
    out.push_back({kLineTo, e});
    return;
  }
  Point sc = mid(s, c), ce = mid(c, e), m = mid(sc, ce);
  flatten_quad(s, sc, m, depth + 1, out);
  flatten_quad(m, ce, e, depth + 1, out);
}

std::vector<PathCmd> flatten(const std::vector<PathElement>& path, const FlattenCubic& cubic) {
  std::vector<PathCmd> out;
  Point cur, start;
  for (const PathElement& el : path) {
    switch (el.kind) {
      case kMoveTo:
        cur = start = el.p[0];
        out.push_back({kMoveTo, cur});
        break;
      case kLineTo:
        cur = el.p[0];
        out.push_back({kLineTo, cur});
        break;
      case kQuadTo:
        // Outline coordinates are single-precision values widened to double.
        flatten_quad({single(cur.x), single(cur.y)}, {single(el.p[0].x), single(el.p[0].y)},
                     {single(el.p[1].x), single(el.p[1].y)}, 0, out);
        cur = el.p[1];
        break;
      case kCubicTo:
        if (cubic) {
          cubic(0, {single(cur.x), single(cur.y)}, {single(el.p[0].x), single(el.p[0].y)},
                {single(el.p[1].x), single(el.p[1].y)}, {single(el.p[2].x), single(el.p[2].y)},
                out);
        } else {
          out.push_back({kLineTo, el.p[2]});
        }
        cur = el.p[2];
        break;
      case kClose:
        out.push_back({kClose, start});
        cur = start;
        break;
    }
  }
  return out;
}

}  // namespace quon::text::outline
