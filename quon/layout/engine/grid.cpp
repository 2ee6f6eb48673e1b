// The grid algorithm: explicit and implicit tracks, placement, track sizing and alignment.
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <vector>

#include "quon/layout/engine/absolute.h"
#include "quon/layout/engine/algorithms.h"
#include "quon/layout/engine/content_limits.h"
#include "quon/layout/engine/resolve.h"

namespace quon::layout::engine {
namespace {

using detail::OptF;
// Line numbers, occurrences and spans of placements beyond this are clamped to it, as
// browsers clamp overly large grids; an explicit grid keeps at most this many tracks per axis,
// since lines past it could not be named.
constexpr int kMaxGridLine = 10000;

int clamped_line(int16_t v) {
  return std::clamp(int(v), -kMaxGridLine, kMaxGridLine);
}

struct AxisTemplate {
  std::vector<TrackSize> tracks;                // explicit tracks
  std::vector<bool> auto_fit;                   // the track repeats under auto-fit
  std::vector<std::vector<std::string>> names;  // names of each explicit line (tracks + 1)
};

float fixed_breadth(const TrackBreadth& b, OptF basis) {
  if (b.kind == TrackBreadth::Kind::Points) return b.value;
  if (b.kind == TrackBreadth::Kind::Percent && basis) return *basis * b.value;
  return -1;
}

// Expands repeat() entries; auto-fill and auto-fit repeat as often as fits `inner` (once when
// the size is indefinite).
AxisTemplate expand(const std::vector<TrackEntry>& entries, OptF inner, OptF max_inner, float gap) {
  AxisTemplate t;
  t.names.emplace_back();
  auto push_entry = [&](const TrackEntry& e) {
    for (size_t i = 0; i < e.tracks.size(); ++i) {
      if (i < e.names.size())
        for (auto& n : e.names[i])
          t.names.back().push_back(n);
      if (t.tracks.size() >= size_t(kMaxGridLine)) return;
      t.tracks.push_back(e.tracks[i]);
      t.auto_fit.push_back(e.repeat == TrackEntry::Repeat::AutoFit);
      t.names.emplace_back();
    }
    for (auto& n : e.names_after)
      t.names.back().push_back(n);
  };
  for (const TrackEntry& e : entries) {
    if (e.repeat == TrackEntry::Repeat::None) {
      push_entry(e);
      continue;
    }
    int count = e.count;
    if (e.repeat != TrackEntry::Repeat::Count) {
      OptF room = inner ? inner : max_inner;
      count = 1;
      if (room) {
        // The other explicit tracks take their share first.
        float others = 0;
        int other_count = 0;
        for (const TrackEntry& o : entries) {
          if (&o == &e) continue;
          for (auto& ts : o.tracks) {
            float f = fixed_breadth(ts.max, inner);
            if (f < 0) f = fixed_breadth(ts.min, inner);
            others += std::max(f, 0.0f);
            ++other_count;
          }
        }
        // Each repeated track counts as at least 1px, so tiny or zero tracks cannot ask for
        // an unbounded number of repetitions.
        float pattern = 0;
        for (auto& ts : e.tracks) {
          float f = fixed_breadth(ts.max, inner);
          if (f < 0) f = fixed_breadth(ts.min, inner);
          pattern += std::max(f, 1.0f);
        }
        double per = double(pattern) + double(gap) * double(e.tracks.size());
        double avail = double(*room) - others - double(gap) * double(other_count);
        double fits = std::floor((avail + gap) / per);
        if (per > 0 && fits > 1) {
          double limit = double(size_t(kMaxGridLine) / std::max<size_t>(e.tracks.size(), 1));
          count = std::max(1, int(std::min(fits, limit)));
        }
      }
    }
    for (int k = 0; k < count && t.tracks.size() < size_t(kMaxGridLine); ++k)
      push_entry(e);
  }
  return t;
}

struct Span {
  int start = 0;  // 0-based track index, relative to the first explicit track
  int end = 0;    // exclusive
};

struct GridItem {
  NodeId node = 0;
  Style style;
  Span row, column;
  bool row_definite = false, column_definite = false;
  int row_span = 1, column_span = 1;
  // sizing
  OptSize size, min, max;
  Rect<float> margin;
  Rect<bool> margin_auto;
  float pb_w = 0, pb_h = 0;
  bool scroll = false;
  // contributions cache per axis
  OptF min_content[2], max_content[2];
};

int find_named(const std::vector<std::vector<std::string>>& names, const std::string& name,
               int occurrence) {
  // Returns the 0-based explicit line index of the nth line with that name, or -1.
  if (occurrence >= 0) {
    int seen = 0;
    for (size_t i = 0; i < names.size(); ++i) {
      for (auto& n : names[i]) {
        if (n == name && ++seen == std::max(occurrence, 1)) return int(i);
      }
    }
  } else {
    int seen = 0;
    for (size_t i = names.size(); i-- > 0;) {
      for (auto& n : names[i]) {
        if (n == name && ++seen == -occurrence) return int(i);
      }
    }
  }
  return -1;
}

// Resolves one end of a placement to a 0-based line index; nullopt for auto or span.
std::optional<int> resolve_line(const GridLine& l,
                                const std::vector<std::vector<std::string>>& names,
                                int explicit_lines, bool is_end) {
  switch (l.kind) {
    case GridLine::Kind::Line: {
      int v = clamped_line(l.value);
      if (v > 0) return v - 1;
      if (v < 0) return explicit_lines + v;
      return std::nullopt;
    }
    case GridLine::Kind::Named: {
      int v = clamped_line(l.value);
      int idx = find_named(names, l.name, v == 0 ? 1 : v);
      if (idx < 0) idx = find_named(names, l.name + (is_end ? "-end" : "-start"), 1);
      if (idx < 0) return explicit_lines - 1 + std::max(v, 1);  // implicit lines
      return idx;
    }
    default:
      return std::nullopt;
  }
}

struct AxisPlacement {
  std::optional<int> start;
  int span = 1;
};

// The line a named span `span name n` reaches from `from`: the nth line with that name in
// the search direction. When the explicit grid has too few, every implicit line on that
// side counts as one of that name.
int named_span_end(const std::vector<std::vector<std::string>>& names, const std::string& name,
                   int count, int from, bool forward, int explicit_lines) {
  int found = 0;
  int explicit_count = std::min(int(names.size()), explicit_lines);
  auto has = [&](int line) {
    if (line < 0 || line >= explicit_count) return false;
    return std::find(names[size_t(line)].begin(), names[size_t(line)].end(), name) !=
           names[size_t(line)].end();
  };
  if (forward) {
    for (int line = from + 1; line < explicit_count; ++line)
      if (has(line) && ++found == count) return line;
    return std::max(from, explicit_count - 1) + (count - found);
  }
  for (int line = from - 1; line >= 0; --line)
    if (has(line) && ++found == count) return line;
  return std::min(from, 0) - (count - found);
}

AxisPlacement resolve_placement(const GridPlacement& p,
                                const std::vector<std::vector<std::string>>& names,
                                int explicit_lines) {
  AxisPlacement a;
  auto s = resolve_line(p.start, names, explicit_lines, false);
  auto e = resolve_line(p.end, names, explicit_lines, true);
  auto count = [](const GridLine& l) { return std::max(clamped_line(l.value), 1); };
  auto named_span = [](const GridLine& l) {
    return l.kind == GridLine::Kind::Span && !l.name.empty();
  };
  if (s && e) {
    if (*e < *s) std::swap(*s, *e);
    if (*e == *s) *e = *s + 1;
    a.start = *s;
    a.span = *e - *s;
  } else if (s) {
    a.start = *s;
    if (named_span(p.end))
      a.span = named_span_end(names, p.end.name, count(p.end), *s, true, explicit_lines) - *s;
    else
      a.span = p.end.kind == GridLine::Kind::Span ? count(p.end) : 1;
  } else if (e) {
    int start = *e - 1;
    if (named_span(p.start))
      start = named_span_end(names, p.start.name, count(p.start), *e, false, explicit_lines);
    else if (p.start.kind == GridLine::Kind::Span)
      start = *e - count(p.start);
    a.start = start;
    a.span = *e - start;
  } else {
    // Auto placement: a span of a named line counts as a span of 1; of two spans the
    // start's wins.
    const GridLine& span = p.start.kind == GridLine::Kind::Span ? p.start : p.end;
    if (span.kind == GridLine::Kind::Span) a.span = named_span(span) ? 1 : count(span);
  }
  return a;
}

// Cells taken by placed items, kept as one rectangle per item: a search jumps over whole
// items, so placement costs follow the number of items, not the cells they cover.
class Occupancy {
 public:
  explicit Occupancy(int minor_count) : minor_(minor_count) {}
  void mark(int major, int minor, int major_span, int minor_span) {
    taken_.push_back({major, major + major_span, minor, minor + minor_span});
  }
  bool free(int major, int minor, int major_span, int minor_span) const {
    if (major < 0 || minor < 0 || minor + minor_span > minor_) return false;
    for (const Area& t : taken_)
      if (t.overlaps(major, major + major_span, minor, minor + minor_span)) return false;
    return true;
  }
  void grow_minor(int minor_count) { minor_ = std::max(minor_, minor_count); }
  // The first free place at or after `minor` on major line `major`, if the line has one;
  // `unbounded` looks past the last minor line too.
  std::optional<int> first_fit(int major, int minor, int major_span, int minor_span,
                               bool unbounded = false) const {
    while (minor >= 0 && (unbounded || minor + minor_span <= minor_)) {
      int past = minor;  // every place before the end of an overlapping item overlaps it too
      for (const Area& t : taken_)
        if (t.overlaps(major, major + major_span, minor, minor + minor_span))
          past = std::max(past, t.minor_end);
      if (past == minor) return minor;
      minor = past;
    }
    return std::nullopt;
  }
  // The next major line worth trying after one where the place [minor, minor + minor_span)
  // was taken: places stay taken at least until the first overlapping item ends.
  int next_major(int major, int major_span, int minor, int minor_span) const {
    int next = std::numeric_limits<int>::max();
    for (const Area& t : taken_)
      if (t.overlaps(major, major + major_span, minor, minor + minor_span))
        next = std::min(next, t.major_end);
    return next == std::numeric_limits<int>::max() ? major + 1 : std::max(next, major + 1);
  }

 private:
  struct Area {
    int major_start, major_end, minor_start, minor_end;
    bool overlaps(int a0, int a1, int m0, int m1) const {
      return a0 < major_end && major_start < a1 && m0 < minor_end && minor_start < m1;
    }
  };
  int minor_;
  std::vector<Area> taken_;
};

// The styles of the tracks (as the template gives them) are kept apart from the tracks, so a
// sizing pass over thousands of tracks touches as little memory as it can.
struct Track {
  TrackSize sizing;  // for this sizing pass: percentages of an unknown size count as auto
  float base = 0;
  float limit = 0;
  bool infinite = false;
  bool is_flex() const { return sizing.max.kind == TrackBreadth::Kind::Fr; }
};

bool intrinsic_min(const TrackBreadth& b) {
  return b.kind == TrackBreadth::Kind::Auto || b.kind == TrackBreadth::Kind::MinContent ||
         b.kind == TrackBreadth::Kind::MaxContent;
}

// The per-track arrays of one grid layout. They are reused between layouts on a thread, so
// a grid of thousands of tracks gets its memory, and the pages under it, once.
struct TrackArrays {
  std::vector<Track> columns, rows;
  std::vector<TrackSize> column_styles, row_styles;
  std::vector<float> column_positions, row_positions;
};

class TrackArraysLease {
 public:
  TrackArraysLease() {
    auto& p = pool();
    if (p.empty()) {
      arrays_ = std::make_unique<TrackArrays>();
    } else {
      arrays_ = std::move(p.back());
      p.pop_back();
    }
  }
  ~TrackArraysLease() {
    // Nested grids lease one each; a few spare ones are enough.
    auto& p = pool();
    if (p.size() < 8) p.push_back(std::move(arrays_));
  }
  TrackArraysLease(const TrackArraysLease&) = delete;
  TrackArraysLease& operator=(const TrackArraysLease&) = delete;
  TrackArrays& get() { return *arrays_; }

 private:
  static std::vector<std::unique_ptr<TrackArrays>>& pool() {
    thread_local std::vector<std::unique_ptr<TrackArrays>> p;
    return p;
  }
  std::unique_ptr<TrackArrays> arrays_;
};

struct GridContext {
  explicit GridContext(TrackArrays& a)
      : columns(a.columns),
        rows(a.rows),
        column_styles(a.column_styles),
        row_styles(a.row_styles) {}
  LayoutTree* tree = nullptr;
  std::vector<GridItem>* items = nullptr;
  OptSize inner;
  std::vector<Track>& columns;
  std::vector<Track>& rows;
  std::vector<TrackSize>& column_styles;
  std::vector<TrackSize>& row_styles;
  float column_gap = 0, row_gap = 0;
};

float span_size(const std::vector<Track>& tracks, Span s, float gap) {
  float sum = 0;
  for (int i = s.start; i < s.end; ++i)
    sum += tracks[i].base;
  return sum + gap * float(std::max(0, s.end - s.start - 1));
}

// Rows are sized after columns: an item's width is then its styled width or its column area
// less its margins, held by its min and max widths.
float width_in_columns(GridContext& g, const GridItem& it) {
  float area = span_size(g.columns, it.column, g.column_gap);
  float w = it.size.width.value_or(std::max(area - it.margin.left - it.margin.right, 0.0f));
  return std::max(detail::clamp_opt(w, it.min.width, it.max.width), it.pb_w);
}

// An item's min and max size in one axis; heights given as content keywords are its content
// height at its width in its column area.
std::pair<OptF, OptF> limits(GridContext& g, GridItem& it, int axis) {
  if (axis == 0) return {it.min.width, it.max.width};
  if (!detail::has_content_height_limits(it.style)) return {it.min.height, it.max.height};
  float area = span_size(g.columns, it.column, g.column_gap);
  detail::SizeStyles s{it.size, it.min, it.max};
  detail::resolve_content_heights(*g.tree, it.node, it.style, width_in_columns(g, it),
                                  {area, std::nullopt}, AvailableSpace::definite(area), s);
  return {s.min.height, s.max.height};
}

// An item's outer min- or max-content contribution in one axis (0 columns, 1 rows).
float contribution(GridContext& g, GridItem& it, int axis, bool max) {
  OptF& cached = max ? it.max_content[axis] : it.min_content[axis];
  if (cached) return *cached;
  bool horizontal = axis == 0;
  float margins = horizontal ? it.margin.left + it.margin.right : it.margin.top + it.margin.bottom;
  float v;
  OptF styled = horizontal ? it.size.width : it.size.height;
  if (styled) {
    v = *styled;
  } else {
    OptSize known = it.size;
    // The constraint applies to the measured axis; the other one is unknown while columns
    // are sized (a column-wrap item must not break its lines at a zero height).
    Size<AvailableSpace> avail{max ? AvailableSpace::max_content() : AvailableSpace::min_content(),
                               AvailableSpace::max_content()};
    if (!horizontal) {
      known.width = width_in_columns(g, it);
      avail.width = AvailableSpace::definite(span_size(g.columns, it.column, g.column_gap));
    }
    known.get(horizontal ? AbsoluteAxis::Horizontal : AbsoluteAxis::Vertical) = std::nullopt;
    OptSize parent{};
    if (!horizontal) parent.width = span_size(g.columns, it.column, g.column_gap);
    v = detail::measure_child_size(*g.tree, it.node, known, parent, avail, SizingMode::InherentSize,
                                   horizontal ? AbsoluteAxis::Horizontal : AbsoluteAxis::Vertical);
  }
  auto [lo, hi] = limits(g, it, axis);
  // A border box never gets smaller than its padding and border.
  float pb = horizontal ? it.pb_w : it.pb_h;
  v = std::max(detail::clamp_opt(v, lo, hi), pb) + margins;
  cached = v;
  return v;
}

// The item's minimum contribution for auto minimum tracks: its specified minimum size, else
// its content-based minimum (min-content, or 0 for scroll containers).
float minimum_contribution(GridContext& g, GridItem& it, int axis) {
  bool horizontal = axis == 0;
  float margins = horizontal ? it.margin.left + it.margin.right : it.margin.top + it.margin.bottom;
  // A definite preferred size makes the minimum contribution the min-content contribution;
  // otherwise the minimum size is assumed as the preferred one.
  OptF styled = horizontal ? it.size.width : it.size.height;
  if (styled) return contribution(g, it, axis, false);
  OptF lo = limits(g, it, axis).first;
  float pb = horizontal ? it.pb_w : it.pb_h;
  if (lo) return std::max(*lo, pb) + margins;
  if (it.scroll) return pb + margins;
  // The automatic minimum is content-based only for an item that spans one track, or
  // several of which none is flexible.
  const std::vector<Track>& tracks = horizontal ? g.columns : g.rows;
  Span s = horizontal ? it.column : it.row;
  if (s.end - s.start > 1) {
    for (int i = s.start; i < s.end; ++i)
      if (tracks[size_t(i)].is_flex()) return margins;
  }
  return contribution(g, it, axis, false);
}

// One axis of one track sizing pass.
struct AxisSizing {
  GridContext& g;
  int axis;  // 0 columns, 1 rows
  std::vector<Track>& tracks;
  float gap;
  AvailableSpace avail;
  OptF inner;
  float gaps_total;

  Span span(const GridItem& it) const { return axis == 0 ? it.column : it.row; }
  float base_sum() const {
    float s = gaps_total;
    for (const Track& t : tracks)
      s += t.base;
    return s;
  }
};

bool content_sized_max(const Track& t) {
  return t.sizing.max.kind == TrackBreadth::Kind::Auto ||
         t.sizing.max.kind == TrackBreadth::Kind::MaxContent ||
         t.sizing.max.kind == TrackBreadth::Kind::MinContent;
}

// Base sizes and growth limits from the track styles alone.
void initialise_tracks(AxisSizing& a, const std::vector<TrackSize>& styles, OptF percent_basis) {
  for (size_t i = 0; i < a.tracks.size(); ++i) {
    Track& t = a.tracks[i];
    t.sizing = styles[i];
    float b = fixed_breadth(t.sizing.min, percent_basis);
    t.base = b >= 0 ? b : 0;
    float l = fixed_breadth(t.sizing.max, percent_basis);
    if (t.sizing.max.kind == TrackBreadth::Kind::Percent && !percent_basis) l = -1;
    t.infinite = l < 0;
    t.limit = l >= 0 ? l : kInf;
    if (t.sizing.max.kind == TrackBreadth::Kind::Percent && !percent_basis) {
      // A percentage of an indefinite size behaves as auto.
      t.sizing.max = TrackBreadth::auto_();
    }
    if (t.sizing.min.kind == TrackBreadth::Kind::Percent && !percent_basis)
      t.sizing.min = TrackBreadth::auto_();
    if (!t.infinite && t.limit < t.base) t.limit = t.base;
  }
}

// Items spanning one track size it by their contributions; a flexible track takes only
// their minimum.
void size_single_track_items(AxisSizing& a) {
  GridContext& g = a.g;
  int axis = a.axis;
  bool under_intrinsic = !a.avail.is_definite();
  for (GridItem& it : *g.items) {
    Span s = a.span(it);
    if (s.end - s.start != 1) continue;
    Track& t = a.tracks[s.start];
    if (t.is_flex()) {
      if (t.sizing.min.kind == TrackBreadth::Kind::Auto)
        t.base = std::max(t.base, minimum_contribution(g, it, axis));
      else if (t.sizing.min.kind == TrackBreadth::Kind::MinContent)
        t.base = std::max(t.base, contribution(g, it, axis, false));
      else if (t.sizing.min.kind == TrackBreadth::Kind::MaxContent)
        t.base = std::max(t.base, contribution(g, it, axis, true));
      continue;
    }
    switch (t.sizing.min.kind) {
      case TrackBreadth::Kind::MinContent:
        t.base = std::max(t.base, contribution(g, it, axis, false));
        break;
      case TrackBreadth::Kind::MaxContent:
        t.base = std::max(t.base, contribution(g, it, axis, true));
        break;
      case TrackBreadth::Kind::Auto:
        t.base = std::max(t.base, under_intrinsic && t.sizing.max.kind != TrackBreadth::Kind::Points
                                      ? contribution(g, it, axis, false)
                                      : minimum_contribution(g, it, axis));
        break;
      default:
        break;
    }
    float grow_to = -1;
    switch (t.sizing.max.kind) {
      case TrackBreadth::Kind::MinContent:
        grow_to = contribution(g, it, axis, false);
        break;
      case TrackBreadth::Kind::MaxContent:
      case TrackBreadth::Kind::Auto:
        grow_to = contribution(g, it, axis, true);
        if (t.sizing.fit_content) {
          float lim = detail::resolve_or_zero(*t.sizing.fit_content, a.inner);
          grow_to = std::min(grow_to, std::max(lim, t.base));
        }
        break;
      default:
        break;
    }
    if (grow_to >= 0) {
      if (t.infinite) {
        t.limit = grow_to;
        t.infinite = false;
      } else {
        t.limit = std::max(t.limit, grow_to);
      }
    }
  }
  for (Track& t : a.tracks)
    if (!t.infinite && t.limit < t.base) t.limit = t.base;
}

// Grows the eligible tracks of span `s` until they hold `needed`: their growth limits
// (`to_limits`) or their base sizes.
void distribute_over_span(std::vector<Track>& tracks, Span s, float spanned_gaps, float needed,
                          bool to_limits, bool (*eligible)(const Track&)) {
  std::vector<int> targets;
  float current = spanned_gaps;
  for (int i = s.start; i < s.end; ++i) {
    current += to_limits ? (tracks[i].infinite ? tracks[i].base : tracks[i].limit) : tracks[i].base;
    if (eligible(tracks[i])) targets.push_back(i);
  }
  float extra = needed - current;
  if (extra <= 0 || targets.empty()) return;
  if (to_limits) {
    float share = extra / float(targets.size());
    for (int i : targets) {
      Track& t = tracks[i];
      t.limit = (t.infinite ? t.base : t.limit) + share;
      t.infinite = false;
    }
    return;
  }
  // Base sizes grow equally, each up to its growth limit; what is left then goes to the
  // tracks whose maximum is content-sized (or to all of them when none is).
  std::vector<float> grow(targets.size(), 0.0f);
  std::vector<bool> frozen(targets.size(), false);
  for (int guard = 0; guard < 64 && extra > 1e-5f; ++guard) {
    size_t open = 0;
    for (size_t k = 0; k < targets.size(); ++k)
      open += !frozen[k];
    if (open == 0) break;
    float share = extra / float(open);
    for (size_t k = 0; k < targets.size(); ++k) {
      if (frozen[k]) continue;
      Track& t = tracks[size_t(targets[k])];
      float room = t.infinite ? kInf : t.limit - (t.base + grow[k]);
      float take = std::min(share, std::max(room, 0.0f));
      grow[k] += take;
      extra -= take;
      if (take < share) frozen[k] = true;
    }
  }
  if (extra > 1e-5f) {
    std::vector<size_t> beyond;
    for (size_t k = 0; k < targets.size(); ++k) {
      auto kind = tracks[size_t(targets[k])].sizing.max.kind;
      if (kind == TrackBreadth::Kind::Auto || kind == TrackBreadth::Kind::MaxContent)
        beyond.push_back(k);
    }
    if (beyond.empty())
      for (size_t k = 0; k < targets.size(); ++k)
        beyond.push_back(k);
    for (size_t k : beyond)
      grow[k] += extra / float(beyond.size());
  }
  for (size_t k = 0; k < targets.size(); ++k) {
    Track& t = tracks[size_t(targets[k])];
    t.base += grow[k];
    if (!t.infinite && t.limit < t.base) t.limit = t.base;
  }
}

// Items spanning several tracks, by increasing span; those crossing a flexible track feed
// only its minimum.
void size_spanning_items(AxisSizing& a) {
  GridContext& g = a.g;
  std::vector<Track>& tracks = a.tracks;
  std::vector<std::pair<int, size_t>> spanning;  // (span, item), in item order per span
  for (size_t k = 0; k < g.items->size(); ++k) {
    Span s = a.span((*g.items)[k]);
    if (s.end - s.start > 1) spanning.emplace_back(s.end - s.start, k);
  }
  std::sort(spanning.begin(), spanning.end());
  for (auto [span, k] : spanning) {
    GridItem& it = (*g.items)[k];
    Span s = a.span(it);
    bool crosses_flex = false, any_intrinsic = false;
    for (int i = s.start; i < s.end; ++i) {
      crosses_flex |= tracks[i].is_flex();
      any_intrinsic |= intrinsic_min(tracks[i].sizing.min) || content_sized_max(tracks[i]);
    }
    // Only tracks sized by their content take anything from a spanning item.
    if (!any_intrinsic) continue;
    float spanned_gaps = a.gap * float(span - 1);
    if (crosses_flex) {
      distribute_over_span(
          tracks, s, spanned_gaps, minimum_contribution(g, it, a.axis), false,
          [](const Track& t) { return t.is_flex() && intrinsic_min(t.sizing.min); });
      continue;
    }
    distribute_over_span(tracks, s, spanned_gaps, minimum_contribution(g, it, a.axis), false,
                         [](const Track& t) { return intrinsic_min(t.sizing.min); });
    distribute_over_span(tracks, s, spanned_gaps, contribution(g, it, a.axis, true), true,
                         content_sized_max);
  }
  for (Track& t : tracks)
    if (t.infinite && !t.is_flex()) t.limit = t.base, t.infinite = false;
}

// Grows bases towards their limits with the free space.
void maximise_tracks(AxisSizing& a) {
  std::vector<Track>& tracks = a.tracks;
  if (a.avail.kind == AvailableSpace::Kind::MaxContent) {
    for (Track& t : tracks)
      if (!t.is_flex() && !t.infinite) t.base = std::max(t.base, t.limit);
    return;
  }
  if (!a.inner) return;
  for (int guard = 0; guard < 8; ++guard) {
    float free = *a.inner - a.base_sum();
    if (free <= 1e-4f) break;
    std::vector<int> growable;
    for (size_t i = 0; i < tracks.size(); ++i)
      if (!tracks[i].is_flex() && !tracks[i].infinite && tracks[i].limit > tracks[i].base + 1e-6f)
        growable.push_back(int(i));
    if (growable.empty()) break;
    float share = free / float(growable.size());
    for (int i : growable)
      tracks[i].base = std::min(tracks[i].limit, tracks[i].base + share);
  }
}

// The size of one fr in a definite room: fr tracks whose share would fall below their base
// keep the base and drop out until the share settles.
float flex_fraction_in_room(const std::vector<Track>& tracks, float room) {
  std::vector<bool> inflexible(tracks.size(), false);
  float fr = 0;
  for (int guard = 0; guard < 32; ++guard) {
    float leftover = room;
    float factors = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].is_flex() && !inflexible[i])
        factors += tracks[i].sizing.max.value;
      else
        leftover -= tracks[i].base;
    }
    fr = leftover / std::max(factors, 1.0f);
    if (factors < 1 && factors > 0) fr = leftover / 1.0f;
    bool changed = false;
    for (size_t i = 0; i < tracks.size(); ++i) {
      if (tracks[i].is_flex() && !inflexible[i] &&
          fr * tracks[i].sizing.max.value < tracks[i].base) {
        inflexible[i] = true;
        changed = true;
      }
    }
    if (!changed) break;
  }
  return std::max(fr, 0.0f);
}

// The size of one fr without a definite room: what the fr tracks and the items crossing
// them need.
float flex_fraction_from_content(AxisSizing& a) {
  std::vector<Track>& tracks = a.tracks;
  float fr = 0;
  for (Track& t : tracks)
    if (t.is_flex())
      fr = std::max(fr, t.sizing.max.value > 1 ? t.base / t.sizing.max.value : t.base);
  for (GridItem& it : *a.g.items) {
    Span s = a.span(it);
    float factors = 0, fixed = a.gap * float(s.end - s.start - 1);
    bool crosses = false;
    for (int i = s.start; i < s.end; ++i) {
      if (tracks[i].is_flex())
        crosses = true, factors += tracks[i].sizing.max.value;
      else
        fixed += tracks[i].base;
    }
    if (!crosses) continue;
    float c =
        contribution(a.g, it, a.axis, a.avail.kind == AvailableSpace::Kind::MaxContent) - fixed;
    fr = std::max(fr, c / std::max(factors, 1.0f));
  }
  // Under a min-content constraint fr tracks keep their bases.
  if (a.avail.kind == AvailableSpace::Kind::MinContent) fr = 0;
  return fr;
}

void expand_flexible_tracks(AxisSizing& a) {
  bool any_flex = false;
  for (Track& t : a.tracks)
    any_flex |= t.is_flex();
  if (!any_flex) return;
  float fr = a.inner ? flex_fraction_in_room(a.tracks, *a.inner - a.gaps_total)
                     : flex_fraction_from_content(a);
  for (Track& t : a.tracks)
    if (t.is_flex()) t.base = std::max(t.base, fr * t.sizing.max.value);
}

void stretch_auto_tracks(AxisSizing& a, Align content_align) {
  if (!a.inner || (content_align != Align::Normal && content_align != Align::Stretch)) return;
  float free = *a.inner - a.base_sum();
  int autos = 0;
  for (Track& t : a.tracks)
    autos += t.sizing.max.kind == TrackBreadth::Kind::Auto && !t.is_flex();
  if (free > 0 && autos > 0)
    for (Track& t : a.tracks)
      if (t.sizing.max.kind == TrackBreadth::Kind::Auto && !t.is_flex())
        t.base += free / float(autos);
}

// `percent_as_auto`: the room is known but the grid's own size still comes from its tracks,
// so percentages of it count as auto.
void size_tracks(GridContext& g, int axis, AvailableSpace avail, Align content_align,
                 bool percent_as_auto = false) {
  std::vector<Track>& tracks = axis == 0 ? g.columns : g.rows;
  float gap = axis == 0 ? g.column_gap : g.row_gap;
  OptF inner = avail.as_option();
  AxisSizing a{
      g, axis, tracks, gap, avail, inner, gap * float(std::max<size_t>(tracks.size(), 1) - 1)};
  initialise_tracks(a, axis == 0 ? g.column_styles : g.row_styles,
                    percent_as_auto ? std::nullopt : inner);
  size_single_track_items(a);
  size_spanning_items(a);
  maximise_tracks(a);
  expand_flexible_tracks(a);
  stretch_auto_tracks(a, content_align);
}

// Track offsets after content alignment.
void track_positions(const std::vector<Track>& tracks, float gap, float inner, Alignment align,
                     float& gap_used, std::vector<float>& pos) {
  float used = gap * float(std::max<size_t>(tracks.size(), 1) - 1);
  for (auto& t : tracks)
    used += t.base;
  float free = inner - used;
  size_t n = tracks.size();
  float first = 0, between = 0;
  Align a = align.keyword;
  if (align.overflow == OverflowPosition::Safe && free < 0) a = Align::Start;
  // Tracks run in the writing mode's direction: its end is the flow's end.
  detail::distribute(a == Align::End ? Align::FlexEnd : a, free, n, first, between);
  pos.resize(tracks.size());
  float p = first;
  for (size_t i = 0; i < tracks.size(); ++i) {
    pos[i] = p;
    p += tracks[i].base + gap + between;
  }
  gap_used = gap + between;
}

// Track breadths that are NaN, infinite or negative size as the nearest valid breadth.
TrackBreadth sanitized(TrackBreadth b) {
  if (b.kind == TrackBreadth::Kind::Fr)
    b.value = detail::flex_factor(b.value);
  else
    b.value = detail::non_negative_length(b.value);
  return b;
}
TrackSize sanitized(TrackSize s) {
  s.min = sanitized(s.min);
  s.max = sanitized(s.max);
  if (s.fit_content) s.fit_content->value = detail::non_negative_length(s.fit_content->value);
  return s;
}

void track_styles(const AxisTemplate& t, const std::vector<TrackSize>& auto_tracks, int before,
                  int total, std::vector<TrackSize>& out) {
  out.resize(size_t(std::max(total, 0)));
  std::vector<TrackSize> pattern;
  for (const TrackSize& ts : auto_tracks)
    pattern.push_back(sanitized(ts));
  if (pattern.empty()) pattern.push_back(TrackSize::of(TrackBreadth::auto_()));
  int explicit_count = int(t.tracks.size());
  for (int i = 0; i < total; ++i) {
    int e = i - before;
    if (e >= 0 && e < explicit_count) {
      out[size_t(i)] = sanitized(t.tracks[size_t(e)]);
    } else if (e >= explicit_count) {
      out[size_t(i)] = pattern[size_t(e - explicit_count) % pattern.size()];
    } else {
      int back = -e - 1;  // implicit tracks before the grid repeat the pattern backwards
      out[size_t(i)] = pattern[pattern.size() - 1 - size_t(back) % pattern.size()];
    }
  }
}

// The explicit tracks of both axes; template areas widen them and name lines.
struct ExplicitGrid {
  AxisTemplate cols, rows;
  int col_count = 0, row_count = 0;
};

ExplicitGrid explicit_grid(const Style& style, OptSize inner, OptSize max_inner, float column_gap,
                           float row_gap) {
  ExplicitGrid e;
  e.cols = expand(style.grid().template_columns, inner.width, max_inner.width, column_gap);
  e.rows = expand(style.grid().template_rows, inner.height, max_inner.height, row_gap);
  int area_cols = 0, area_rows = 0;
  for (auto& a : style.grid().template_areas) {
    // An area whose start lies after its end still names both lines.
    area_cols = std::max({area_cols, int(a.column_start) - 1, int(a.column_end) - 1});
    area_rows = std::max({area_rows, int(a.row_start) - 1, int(a.row_end) - 1});
  }
  auto widen = [](AxisTemplate& t, int count, const std::vector<TrackSize>& autos) {
    while (int(t.tracks.size()) < count) {
      t.tracks.push_back(autos.empty() ? TrackSize::of(TrackBreadth::auto_()) : autos[0]);
      t.auto_fit.push_back(false);
      t.names.emplace_back();
    }
  };
  widen(e.cols, area_cols, style.grid().auto_columns);
  widen(e.rows, area_rows, style.grid().auto_rows);
  for (auto& a : style.grid().template_areas) {
    if (a.column_start > 0) e.cols.names[a.column_start - 1].push_back(a.name + "-start");
    if (a.column_end > 0) e.cols.names[a.column_end - 1].push_back(a.name + "-end");
    if (a.row_start > 0) e.rows.names[a.row_start - 1].push_back(a.name + "-start");
    if (a.row_end > 0) e.rows.names[a.row_end - 1].push_back(a.name + "-end");
  }
  e.col_count = int(e.cols.tracks.size());
  e.row_count = int(e.rows.tracks.size());
  return e;
}

// The in-flow items with their definite placements.
std::vector<GridItem> collect_items(LayoutTree& tree, NodeId node, const ExplicitGrid& e) {
  std::vector<GridItem> items;
  uint32_t n = tree.child_count(node);
  for (uint32_t i = 0; i < n; ++i) {
    NodeId child = tree.child(node, i);
    Style cs = tree.style(child);
    if (cs.display == Display::None || cs.position == Position::Absolute) continue;
    GridItem it;
    it.node = child;
    AxisPlacement r = resolve_placement(cs.grid().row, e.rows.names, e.row_count + 1);
    AxisPlacement c = resolve_placement(cs.grid().column, e.cols.names, e.col_count + 1);
    it.row_definite = r.start.has_value();
    it.column_definite = c.start.has_value();
    it.row = {r.start.value_or(0), r.start.value_or(0) + r.span};
    it.column = {c.start.value_or(0), c.start.value_or(0) + c.span};
    it.row_span = r.span;
    it.column_span = c.span;
    // Percentages of grid items refer to their grid area, unknown while tracks are sized:
    // they count as auto (0 for margins and paddings) until the items are placed.
    auto cpb = detail::resolve_padding_border(cs, std::nullopt);
    auto s = detail::resolve_size_styles(cs, {}, cpb);
    detail::resolve_content_widths(tree, child, cs, {}, s);
    it.size = s.size;
    it.min = s.min;
    it.max = s.max;
    it.margin = detail::resolve_margin(cs, std::nullopt);
    it.margin_auto = {cs.margin.left.is_auto(), cs.margin.right.is_auto(), cs.margin.top.is_auto(),
                      cs.margin.bottom.is_auto()};
    it.pb_w = cpb.horizontal();
    it.pb_h = cpb.vertical();
    it.scroll =
        detail::is_scroll_container(cs.overflow_x) || detail::is_scroll_container(cs.overflow_y);
    it.style = std::move(cs);
    items.push_back(std::move(it));
  }
  return items;
}

// Implicit tracks before the explicit grid, from negative lines: counted, and the definite
// placements shifted past them.
struct TracksBefore {
  int cols = 0, rows = 0;
};

TracksBefore add_tracks_before(std::vector<GridItem>& items) {
  TracksBefore b;
  for (auto& it : items) {
    if (it.column_definite) b.cols = std::max(b.cols, -it.column.start);
    if (it.row_definite) b.rows = std::max(b.rows, -it.row.start);
  }
  for (auto& it : items) {
    if (it.column_definite) it.column.start += b.cols, it.column.end += b.cols;
    if (it.row_definite) it.row.start += b.rows, it.row.end += b.rows;
  }
  return b;
}

// Auto placement in terms of the flow's major axis (rows for row flow) and minor axis.
void auto_place(std::vector<GridItem>& items, GridAutoFlow flow, const ExplicitGrid& e,
                TracksBefore before) {
  bool column_flow = flow == GridAutoFlow::Column || flow == GridAutoFlow::ColumnDense;
  bool dense = flow == GridAutoFlow::RowDense || flow == GridAutoFlow::ColumnDense;
  auto major = [&](GridItem& it) -> Span& { return column_flow ? it.column : it.row; };
  auto minor = [&](GridItem& it) -> Span& { return column_flow ? it.row : it.column; };
  auto major_definite = [&](GridItem& it) {
    return column_flow ? it.column_definite : it.row_definite;
  };
  auto minor_definite = [&](GridItem& it) {
    return column_flow ? it.row_definite : it.column_definite;
  };
  auto minor_span = [&](GridItem& it) { return column_flow ? it.row_span : it.column_span; };
  auto major_span = [&](GridItem& it) { return column_flow ? it.column_span : it.row_span; };

  int minor_count = column_flow ? e.row_count + before.rows : e.col_count + before.cols;
  for (auto& it : items) {
    if (minor_definite(it))
      minor_count = std::max(minor_count, minor(it).end);
    else
      minor_count = std::max(minor_count, minor_span(it));
  }
  minor_count = std::max(minor_count, 1);
  Occupancy occ(minor_count);
  for (auto& it : items)
    if (major_definite(it) && minor_definite(it))
      occ.mark(major(it).start, minor(it).start, major_span(it), minor_span(it));
  // Items locked to a major line.
  std::map<int, int> line_cursor;
  for (auto& it : items) {
    if (!major_definite(it) || minor_definite(it)) continue;
    // The first place that is free, past the ones taken before on the line in sparse flow;
    // beyond the last minor line if need be, which adds implicit tracks.
    int m = dense ? 0 : line_cursor[major(it).start];
    m = *occ.first_fit(major(it).start, m, major_span(it), minor_span(it), true);
    minor_count = std::max(minor_count, m + minor_span(it));
    occ.grow_minor(minor_count);
    minor(it) = {m, m + minor_span(it)};
    occ.mark(major(it).start, m, major_span(it), minor_span(it));
    line_cursor[major(it).start] = m + minor_span(it);
  }
  // Everything else.
  int cur_major = 0, cur_minor = 0;
  for (auto& it : items) {
    if (major_definite(it)) continue;
    int ms = minor_span(it), as = major_span(it);
    if (minor_definite(it)) {
      int m = minor(it).start;
      int a = dense ? 0 : cur_major;
      if (!dense && m < cur_minor) ++a;
      while (!occ.free(a, m, as, ms))
        a = occ.next_major(a, as, m, ms);
      major(it) = {a, a + as};
      occ.mark(a, m, as, ms);
      if (!dense) cur_major = a, cur_minor = m + ms;
      continue;
    }
    int a = dense ? 0 : cur_major, m = dense ? 0 : cur_minor;
    while (true) {
      if (auto fit = occ.first_fit(a, m, as, ms)) {
        m = *fit;
        break;
      }
      // Past the cursor the next line is searched whole; a whole line full skips every line
      // the items filling it still cover.
      a = m > 0 ? a + 1 : occ.next_major(a, as, 0, minor_count);
      m = 0;
    }
    major(it) = {a, a + as};
    minor(it) = {m, m + ms};
    occ.mark(a, m, as, ms);
    if (!dense) cur_major = a, cur_minor = m + ms;
  }
}

// Empty auto-fit tracks of one axis collapse: they and their gaps drop out of the grid, the
// items' spans and `total` shrink with them. Gives the tracks that went.
std::vector<bool> collapse_empty_auto_fit(std::vector<GridItem>& items, const AxisTemplate& t,
                                          int before, int& total, bool columns) {
  if (std::find(t.auto_fit.begin(), t.auto_fit.end(), true) == t.auto_fit.end())
    return std::vector<bool>(size_t(total), false);
  std::vector<bool> used(size_t(total), false);
  for (auto& it : items) {
    Span s = columns ? it.column : it.row;
    for (int i = s.start; i < s.end; ++i)
      used[size_t(i)] = true;
  }
  std::vector<int> shift(size_t(total) + 1, 0);
  int removed = 0;
  for (int i = 0; i < total; ++i) {
    shift[size_t(i)] = removed;
    int e = i - before;
    if (e >= 0 && e < int(t.auto_fit.size()) && t.auto_fit[size_t(e)] && !used[size_t(i)])
      ++removed;
  }
  shift[size_t(total)] = removed;
  if (removed == 0) return std::vector<bool>(size_t(total), false);
  std::vector<bool> gone(size_t(total), false);
  for (int i = 0; i < total; ++i) {
    int e = i - before;
    gone[size_t(i)] =
        e >= 0 && e < int(t.auto_fit.size()) && t.auto_fit[size_t(e)] && !used[size_t(i)];
  }
  for (auto& it : items) {
    Span& s = columns ? it.column : it.row;
    s.start -= shift[size_t(s.start)];
    s.end -= shift[size_t(s.end)];
  }
  total -= removed;
  return gone;
}

// The template without the tracks that collapsed.
void drop_collapsed(AxisTemplate& t, const std::vector<bool>& gone, int before) {
  if (std::find(gone.begin(), gone.end(), true) == gone.end()) return;
  AxisTemplate out;
  for (size_t e = 0; e < t.tracks.size(); ++e) {
    size_t i = e + size_t(before);
    if (i < gone.size() && gone[i]) continue;
    out.tracks.push_back(t.tracks[e]);
    out.auto_fit.push_back(false);
  }
  t = std::move(out);
}

// What the sizing of the grid's own box reads about it.
struct GridBox {
  const Style& style;
  const LayoutInput& in;
  const detail::SizeStyles& sizes;
  OptSize node_size;
  OptSize inner;
  Rect<float> margin;
  float inset_w = 0, inset_h = 0;
};

float tracks_sum(const std::vector<Track>& tracks, float gap) {
  float sum = gap * float(std::max<size_t>(tracks.size(), 1) - 1);
  for (auto& t : tracks)
    sum += t.base;
  return sum;
}

void forget_row_contributions(std::vector<GridItem>& items) {
  for (auto& it : items)
    it.min_content[1].reset(), it.max_content[1].reset();
}

// Sizes the columns and gives the grid's outer width. An auto-width grid under a definite
// room sizes its tracks as for max-content, then fits them into the room.
float size_columns(GridContext& g, const GridBox& b) {
  const LayoutInput& in = b.in;
  Align justify = b.style.justify_content.keyword;
  AvailableSpace col_avail =
      b.inner.width
          ? AvailableSpace::definite(*b.inner.width)
          : detail::sub(detail::sub(in.available_space.width, b.margin.left + b.margin.right),
                        b.inset_w);
  if (!b.inner.width && col_avail.is_definite() && b.sizes.max.width)
    col_avail.value = std::min(col_avail.value, *b.sizes.max.width - b.inset_w);
  AvailableSpace col_sizing = b.inner.width             ? col_avail
                              : col_avail.is_definite() ? AvailableSpace::max_content()
                                                        : col_avail;
  size_tracks(g, 0, col_sizing, justify);
  float cols_sum = tracks_sum(g.columns, g.column_gap);
  if (!b.inner.width && col_avail.is_definite() && cols_sum > col_avail.value) {
    forget_row_contributions(*g.items);
    size_tracks(g, 0, AvailableSpace::definite(std::max(col_avail.value, 0.0f)), justify, true);
    cols_sum = tracks_sum(g.columns, g.column_gap);
  }
  float outer_w = b.node_size.width.value_or(std::max(
      detail::clamp_opt(cols_sum + b.inset_w, b.sizes.min.width, b.sizes.max.width), b.inset_w));
  float inner_w = std::max(outer_w - b.inset_w, 0.0f);
  if (!b.inner.width) {
    // Now definite: let fr and auto columns fill it.
    g.inner.width = inner_w;
    size_tracks(g, 0, AvailableSpace::definite(inner_w), justify);
  }
  return outer_w;
}

// Sizes the rows with the column sizes known and gives the grid's outer height.
float size_rows(GridContext& g, const GridBox& b) {
  Align align = b.style.align_content.keyword;
  AvailableSpace row_avail =
      b.inner.height ? AvailableSpace::definite(*b.inner.height) : AvailableSpace::max_content();
  forget_row_contributions(*g.items);
  size_tracks(g, 1, row_avail, align);
  float rows_sum = tracks_sum(g.rows, g.row_gap);
  float outer_h = b.node_size.height.value_or(std::max(
      detail::clamp_opt(rows_sum + b.inset_h, b.sizes.min.height, b.sizes.max.height), b.inset_h));
  float inner_h = std::max(outer_h - b.inset_h, 0.0f);
  if (!b.inner.height && (outer_h - b.inset_h) != rows_sum) {
    g.inner.height = inner_h;
    size_tracks(g, 1, AvailableSpace::definite(inner_h), align, true);
  }
  return outer_h;
}

void write_grid_detail(LayoutTree& tree, NodeId node, const GridContext& g, float col_gap_used,
                       float row_gap_used) {
  auto* detail_slot = tree.grid_detail(node);
  if (!detail_slot) return;
  auto d = std::make_unique<GridDetail>();
  for (auto& t : g.columns)
    d->column_sizes.push_back(t.base);
  for (auto& t : g.rows)
    d->row_sizes.push_back(t.base);
  d->column_gaps.assign(g.columns.empty() ? 0 : g.columns.size() - 1, col_gap_used);
  d->row_gaps.assign(g.rows.empty() ? 0 : g.rows.size() - 1, row_gap_used);
  *detail_slot = std::move(d);
}

// The offset of an item's margin box in its area along one axis: auto margins take the free
// space first, then the self-alignment places the box.
float offset_in_area(Align a, OverflowPosition ov, float area, float size, float m_start,
                     float m_end, bool auto_s, bool auto_e) {
  float free = area - size - m_start - m_end;
  if (auto_s || auto_e) {
    if (free <= 0) return m_start;
    if (auto_s && auto_e) return m_start + free / 2;
    if (auto_s) return m_start + free;
    return m_start;
  }
  if (ov == OverflowPosition::Safe && free < 0) return m_start;
  switch (a) {
    case Align::End:
    case Align::FlexEnd:
      return m_start + free;
    case Align::Center:
      return m_start + free / 2;
    default:
      return m_start;
  }
}

// Lays one item out in its grid area, `area_origin` and `area` in the content box.
LayoutOutput place_item(LayoutTree& tree, const Style& style, GridItem& it,
                        Point<float> area_origin, Size<float> area_size,
                        Point<float> content_origin, Layout& lay) {
  float ax = area_origin.x, ay = area_origin.y, aw = area_size.width, ah = area_size.height;
  OptSize area{aw, ah};
  {
    auto cpb = detail::resolve_padding_border(it.style, aw);
    auto s = detail::resolve_size_styles(it.style, area, cpb);
    detail::resolve_content_widths(tree, it.node, it.style, area, s);
    it.size = s.size;
    it.min = s.min;
    it.max = s.max;
    it.margin = detail::resolve_margin(it.style, aw);
    it.pb_w = cpb.horizontal();
    it.pb_h = cpb.vertical();
  }
  Alignment js = it.style.justify_self.value_or(style.justify_items);
  Alignment as = it.style.align_self.value_or(style.align_items);
  bool ratio = detail::usable_aspect_ratio(it.style.aspect_ratio).has_value();
  auto resolve_self = [&](Align a, bool auto_size) {
    if (a == Align::Normal) return auto_size && !ratio ? Align::Stretch : Align::Start;
    return a;
  };
  Align jx = resolve_self(js.keyword, it.style.size.width.kind == Dimension::Kind::Auto);
  Align ay_kw = resolve_self(as.keyword, it.style.size.height.kind == Dimension::Kind::Auto);
  bool auto_mx = it.margin_auto.left || it.margin_auto.right;
  bool auto_my = it.margin_auto.top || it.margin_auto.bottom;

  OptSize known = it.size;
  if (known.width)
    known.width = std::max(detail::clamp_opt(*known.width, it.min.width, it.max.width), it.pb_w);
  if (known.height)
    known.height =
        std::max(detail::clamp_opt(*known.height, it.min.height, it.max.height), it.pb_h);
  float mw = it.margin.left + it.margin.right, mh = it.margin.top + it.margin.bottom;
  if (!known.width && jx == Align::Stretch && !auto_mx)
    known.width = std::max(detail::clamp_opt(aw - mw, it.min.width, it.max.width), it.pb_w);
  if (!known.height && ay_kw == Align::Stretch && !auto_my && !ratio)
    known.height = std::max(detail::clamp_opt(ah - mh, it.min.height, it.max.height), it.pb_h);
  known = detail::apply_aspect_ratio(known, it.style.aspect_ratio);
  if (!known.width) {
    // Fit-content within the area.
    float w = detail::measure_child_size(
        tree, it.node, known, area, {AvailableSpace::definite(aw), AvailableSpace::definite(ah)},
        SizingMode::InherentSize, AbsoluteAxis::Horizontal);
    known.width = std::max(detail::clamp_opt(w, it.min.width, it.max.width), it.pb_w);
    known = detail::apply_aspect_ratio(known, it.style.aspect_ratio);
  }
  detail::SizeStyles limits{it.size, it.min, it.max};
  bool content_height = detail::hold_height_by_content_limits(tree, it.node, it.style, known, area,
                                                              AvailableSpace::definite(aw), limits);
  LayoutOutput co = detail::perform_child_layout(
      tree, it.node, known, area, {AvailableSpace::definite(aw), AvailableSpace::definite(ah)},
      SizingMode::InherentSize, content_height);
  Size<float> sz = co.size;
  float x = ax + offset_in_area(jx, js.overflow, aw, sz.width, it.margin.left, it.margin.right,
                                it.margin_auto.left, it.margin_auto.right);
  float y = ay + offset_in_area(ay_kw, as.overflow, ah, sz.height, it.margin.top, it.margin.bottom,
                                it.margin_auto.top, it.margin_auto.bottom);
  Point<float> rel = detail::relative_offset(it.style.inset, it.style.position, OptSize{aw, ah});
  lay.size = sz;
  lay.location = {content_origin.x + x + rel.x, content_origin.y + y + rel.y};
  lay.content_inset = detail::content_inset_of(it.style, aw);
  tree.set_layout(it.node, lay);
  return co;
}

}  // namespace

LayoutOutput compute_grid_layout(LayoutTree& tree, NodeId node, const LayoutInput& in) {
  Style style = tree.style(node);
  detail::OpenedNode opened = detail::open_node(style, in);
  const detail::Resolved& pb = opened.pb;
  const detail::SizeStyles& sizes = opened.sizes;
  Rect<float> inset = detail::content_inset_of(style, in.parent_size.width);
  float inset_w = inset.left + inset.right, inset_h = inset.top + inset.bottom;
  Rect<float> margin = detail::resolve_margin(style, in.parent_size.width);

  OptSize node_size = detail::or_(in.known_dimensions, detail::or_(opened.pinned, opened.styled));
  node_size = detail::apply_aspect_ratio(node_size, style.aspect_ratio);
  if (node_size.width) node_size.width = std::max(*node_size.width, inset_w);
  if (node_size.height) node_size.height = std::max(*node_size.height, inset_h);
  if (in.run_mode == RunMode::ComputeSize && node_size.width && node_size.height)
    return LayoutOutput::from_size({*node_size.width, *node_size.height});

  OptSize inner{detail::sub(node_size.width, inset_w), detail::sub(node_size.height, inset_h)};
  OptSize max_inner{detail::sub(sizes.max.width, inset_w), detail::sub(sizes.max.height, inset_h)};
  float column_gap = detail::resolve_or_zero(style.gap.width, inner.width);
  float row_gap = detail::resolve_or_zero(style.gap.height, inner.height);

  ExplicitGrid e = explicit_grid(style, inner, max_inner, column_gap, row_gap);
  std::vector<GridItem> items = collect_items(tree, node, e);
  TracksBefore before = add_tracks_before(items);
  auto_place(items, style.grid().auto_flow, e, before);

  int total_cols = e.col_count + before.cols, total_rows = e.row_count + before.rows;
  for (auto& it : items) {
    total_cols = std::max(total_cols, it.column.end);
    total_rows = std::max(total_rows, it.row.end);
  }
  drop_collapsed(e.cols, collapse_empty_auto_fit(items, e.cols, before.cols, total_cols, true),
                 before.cols);
  drop_collapsed(e.rows, collapse_empty_auto_fit(items, e.rows, before.rows, total_rows, false),
                 before.rows);

  TrackArraysLease lease;
  GridContext g(lease.get());
  g.tree = &tree;
  g.items = &items;
  g.inner = inner;
  g.column_gap = column_gap;
  g.row_gap = row_gap;
  track_styles(e.cols, style.grid().auto_columns, before.cols, total_cols, g.column_styles);
  track_styles(e.rows, style.grid().auto_rows, before.rows, total_rows, g.row_styles);
  g.columns.resize(g.column_styles.size());
  g.rows.resize(g.row_styles.size());

  GridBox box{style, in, sizes, node_size, inner, margin, inset_w, inset_h};
  float outer_w = size_columns(g, box);
  float outer_h = size_rows(g, box);
  float inner_w = std::max(outer_w - inset_w, 0.0f);
  float inner_h = std::max(outer_h - inset_h, 0.0f);

  LayoutOutput out = LayoutOutput::from_size({outer_w, outer_h});
  if (in.run_mode == RunMode::ComputeSize) return out;

  float col_gap_used = 0, row_gap_used = 0;
  std::vector<float>& col_pos = lease.get().column_positions;
  std::vector<float>& row_pos = lease.get().row_positions;
  track_positions(g.columns, column_gap, inner_w, style.justify_content, col_gap_used, col_pos);
  track_positions(g.rows, row_gap, inner_h, style.align_content, row_gap_used, row_pos);
  write_grid_detail(tree, node, g, col_gap_used, row_gap_used);

  float content_right = 0, content_bottom = 0;
  detail::AbsoluteBoxes absolutes;
  for (auto& it : items) {
    float ax = col_pos[it.column.start];
    float aw = col_pos[it.column.end - 1] + g.columns[it.column.end - 1].base - ax;
    float ay = row_pos[it.row.start];
    float ah = row_pos[it.row.end - 1] + g.rows[it.row.end - 1].base - ay;
    Layout lay;
    LayoutOutput co = place_item(tree, style, it, {ax, ay}, {aw, ah}, {inset.left, inset.top}, lay);
    absolutes.adopt(lay.location, co.absolute_descendants);
    content_right = std::max(content_right, lay.location.x + lay.size.width);
    content_bottom = std::max(content_bottom, lay.location.y + lay.size.height);
  }

  // Hidden children get their zero layouts; absolutely placed ones take the static position
  // of a sole item in an area spanning the content box. When the grid is their containing
  // block, their auto lines are its padding edges instead.
  bool contains = style.position != Position::Static;
  uint32_t n = tree.child_count(node);
  for (uint32_t i = 0; i < n; ++i) {
    NodeId child = tree.child(node, i);
    Style cs = tree.style(child);
    if (cs.display == Display::None) {
      LayoutInput hidden;
      hidden.run_mode = RunMode::HiddenLayout;
      tree.compute_child_layout(child, hidden);
      continue;
    }
    if (cs.position != Position::Absolute) continue;
    StaticPosition sp;
    if (contains) {
      sp.origin = {pb.border.left, pb.border.top};
      sp.size = {inner_w + pb.padding.left + pb.padding.right,
                 inner_h + pb.padding.top + pb.padding.bottom};
    } else {
      sp.origin = {inset.left, inset.top};
      sp.size = {inner_w, inner_h};
    }
    sp.fraction = {detail::self_fraction(cs.justify_self.value_or(style.justify_items).keyword),
                   detail::self_fraction(cs.align_self.value_or(style.align_items).keyword)};
    absolutes.add_child(child, sp);
  }
  float unused_right = 0, unused_bottom = 0;
  absolutes.finish(tree, style, out.size, in.parent_size.width, contains, out, unused_right,
                   unused_bottom);
  out.content_right = content_right + pb.padding.right;
  out.content_bottom = content_bottom + pb.padding.bottom;
  return out;
}

}  // namespace quon::layout::engine
