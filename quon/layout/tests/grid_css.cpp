// The fixtures' grid properties: track lists, placements and template areas.
#include <fmt/format.h>
#include <cstdlib>
#include <expected>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "quon/layout/engine/style.h"

namespace quon::layout::testing {

using namespace quon::layout::engine;

namespace {

using Err = std::unexpected<std::string>;

std::vector<std::string> tokens(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char ch : s) {
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (depth == 0 && (ch == ' ' || ch == '\n' || ch == '\t')) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
      continue;
    }
    if (depth == 0 && (ch == '[' || ch == ']')) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
      out.push_back(std::string(1, ch));
      continue;
    }
    cur += ch;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

std::expected<TrackBreadth, std::string> breadth(const std::string& t) {
  if (t == "auto") return TrackBreadth::auto_();
  if (t == "min-content") return TrackBreadth::min_content();
  if (t == "max-content") return TrackBreadth::max_content();
  char* end = nullptr;
  float v = std::strtof(t.c_str(), &end);
  std::string unit(end);
  if (unit == "px" || (unit.empty() && v == 0)) return TrackBreadth::points(v);
  if (unit == "%") return TrackBreadth::percent(v / 100);
  if (unit == "fr") return TrackBreadth::fr(v);
  return Err(fmt::format("bad track '{}'", t));
}

std::string inside(const std::string& t) {
  size_t a = t.find('('), b = t.rfind(')');
  return t.substr(a + 1, b - a - 1);
}

std::vector<std::string> split_comma(const std::string& s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  for (char ch : s) {
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (ch == ',' && depth == 0) {
      out.push_back(cur), cur.clear();
      continue;
    }
    cur += ch;
  }
  out.push_back(cur);
  for (auto& p : out) {
    while (!p.empty() && p.front() == ' ')
      p.erase(p.begin());
    while (!p.empty() && p.back() == ' ')
      p.pop_back();
  }
  return out;
}

std::expected<TrackSize, std::string> track(const std::string& t) {
  if (t.starts_with("minmax(")) {
    auto parts = split_comma(inside(t));
    if (parts.size() != 2) return Err("bad minmax");
    auto lo = breadth(parts[0]), hi = breadth(parts[1]);
    if (!lo || !hi) return Err("bad minmax");
    return TrackSize::minmax(*lo, *hi);
  }
  if (t.starts_with("fit-content(")) {
    auto b = breadth(inside(t));
    if (!b || (b->kind != TrackBreadth::Kind::Points && b->kind != TrackBreadth::Kind::Percent))
      return Err("bad fit-content");
    return TrackSize::fit(b->kind == TrackBreadth::Kind::Points
                              ? LengthPercentage::points(b->value)
                              : LengthPercentage::percent(b->value));
  }
  auto b = breadth(t);
  if (!b) return Err(b.error());
  return TrackSize::of(*b);
}

// Parses a list of tracks with line names into entries; `pending` holds names seen before
// the next track.
std::expected<void, std::string> parse_tracks(const std::vector<std::string>& toks,
                                              TrackEntry& into, bool allow_repeat,
                                              std::vector<TrackEntry>* list) {
  std::vector<std::string> pending;
  for (size_t i = 0; i < toks.size(); ++i) {
    const std::string& t = toks[i];
    if (t == "[") {
      while (++i < toks.size() && toks[i] != "]")
        pending.push_back(toks[i]);
      continue;
    }
    if (allow_repeat && t.starts_with("repeat(")) {
      auto parts = split_comma(inside(t));
      if (parts.size() != 2) return Err("bad repeat");
      TrackEntry e;
      if (parts[0] == "auto-fill")
        e.repeat = TrackEntry::Repeat::AutoFill;
      else if (parts[0] == "auto-fit")
        e.repeat = TrackEntry::Repeat::AutoFit;
      else
        e.repeat = TrackEntry::Repeat::Count, e.count = uint16_t(std::atoi(parts[0].c_str()));
      if (auto r = parse_tracks(tokens(parts[1]), e, false, nullptr); !r) return r;
      // Names before repeat() belong to the line before it: attach to the previous entry.
      if (!pending.empty()) {
        if (list->empty()) {
          TrackEntry carrier;  // no tracks: only names
          list->push_back(carrier);
        }
        auto& prev = list->back();
        for (auto& n : pending)
          prev.names_after.push_back(n);
        pending.clear();
      }
      list->push_back(std::move(e));
      continue;
    }
    auto ts = track(t);
    if (!ts) return Err(ts.error());
    if (list) {
      TrackEntry e;
      e.tracks.push_back(*ts);
      e.names.push_back(pending);
      pending.clear();
      list->push_back(std::move(e));
    } else {
      into.tracks.push_back(*ts);
      into.names.push_back(pending);
      pending.clear();
    }
  }
  if (list) {
    if (!pending.empty()) {
      if (list->empty()) list->push_back(TrackEntry{});
      for (auto& n : pending)
        list->back().names_after.push_back(n);
    }
  } else {
    into.names_after = pending;
  }
  return {};
}

GridLine line_of(const std::string& s) {
  auto w = tokens(s);
  if (w.empty() || w[0] == "auto") return GridLine::auto_();
  if (w[0] == "span") {
    // span [n] [name], in either order.
    GridLine l = GridLine::span(1);
    for (size_t i = 1; i < w.size(); ++i) {
      if (std::isdigit(static_cast<unsigned char>(w[i][0])))
        l.value = int16_t(std::atoi(w[i].c_str()));
      else
        l.name = w[i];
    }
    return l;
  }
  if (std::isdigit(static_cast<unsigned char>(w[0][0])) || w[0][0] == '-') {
    if (w.size() > 1) return GridLine::named(w[1], int16_t(std::atoi(w[0].c_str())));
    return GridLine::line(int16_t(std::atoi(w[0].c_str())));
  }
  if (w.size() > 1) return GridLine::named(w[0], int16_t(std::atoi(w[1].c_str())));
  return GridLine::named(w[0], 1);
}

GridPlacement placement(std::string_view v) {
  std::string s(v);
  size_t slash = s.find('/');
  GridPlacement p;
  p.start = line_of(s.substr(0, slash));
  if (slash != std::string::npos)
    p.end = line_of(s.substr(slash + 1));
  else if (p.start.kind == GridLine::Kind::Named)
    p.end = p.start;  // an area name
  return p;
}

}  // namespace

std::expected<void, std::string> apply_grid_property(Style& s, std::string_view prop,
                                                     std::string_view value) {
  std::string v(value);
  if (prop == "grid-template-columns" || prop == "grid-template-rows") {
    auto& list = prop == "grid-template-columns" ? s.grid_mut().template_columns
                                                 : s.grid_mut().template_rows;
    list.clear();
    TrackEntry unused;
    return parse_tracks(tokens(v), unused, true, &list);
  }
  if (prop == "grid-auto-columns" || prop == "grid-auto-rows") {
    auto& list = prop == "grid-auto-columns" ? s.grid_mut().auto_columns : s.grid_mut().auto_rows;
    list.clear();
    for (auto& t : tokens(v)) {
      auto ts = track(t);
      if (!ts) return Err(ts.error());
      list.push_back(*ts);
    }
    return {};
  }
  if (prop == "grid-auto-flow") {
    bool column = v.find("column") != std::string::npos;
    bool dense = v.find("dense") != std::string::npos;
    s.grid_mut().auto_flow = column ? (dense ? GridAutoFlow::ColumnDense : GridAutoFlow::Column)
                                    : (dense ? GridAutoFlow::RowDense : GridAutoFlow::Row);
    return {};
  }
  if (prop == "grid-row") {
    s.grid_mut().row = placement(v);
    return {};
  }
  if (prop == "grid-column") {
    s.grid_mut().column = placement(v);
    return {};
  }
  if (prop == "grid-area") {
    size_t slash = v.find('/');
    if (slash == std::string::npos) {
      s.grid_mut().row = s.grid_mut().column = placement(v);
      return {};
    }
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
      size_t e = v.find('/', start);
      parts.push_back(v.substr(start, e == std::string::npos ? e : e - start));
      if (e == std::string::npos) break;
      start = e + 1;
    }
    if (parts.size() != 4) return Err("grid-area needs four lines");
    s.grid_mut().row = {line_of(parts[0]), line_of(parts[2])};
    s.grid_mut().column = {line_of(parts[1]), line_of(parts[3])};
    return {};
  }
  if (prop == "grid-template-areas") {
    std::vector<std::vector<std::string>> rows;
    size_t p = 0;
    while ((p = v.find('"', p)) != std::string::npos) {
      size_t e = v.find('"', p + 1);
      std::vector<std::string> cells;
      std::string row = v.substr(p + 1, e - p - 1), cur;
      for (char ch : row) {
        if (ch == ' ') {
          if (!cur.empty()) cells.push_back(cur), cur.clear();
        } else {
          cur += ch;
        }
      }
      if (!cur.empty()) cells.push_back(cur);
      rows.push_back(cells);
      p = e + 1;
    }
    std::map<std::string, GridArea> areas;
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < rows[r].size(); ++c) {
        const std::string& n = rows[r][c];
        if (n == ".") continue;
        auto [it, fresh] = areas.try_emplace(n);
        GridArea& a = it->second;
        if (fresh) {
          a.name = n;
          a.row_start = uint16_t(r + 1), a.column_start = uint16_t(c + 1);
        }
        a.row_end = uint16_t(r + 2);
        a.column_end = uint16_t(std::max<size_t>(a.column_end, c + 2));
      }
    }
    s.grid_mut().template_areas.clear();
    for (auto& [n, a] : areas)
      s.grid_mut().template_areas.push_back(a);
    return {};
  }
  if (prop == "grid-row-start")
    return s.grid_mut().row.start = line_of(v), std::expected<void, std::string>{};
  if (prop == "grid-row-end")
    return s.grid_mut().row.end = line_of(v), std::expected<void, std::string>{};
  if (prop == "grid-column-start")
    return s.grid_mut().column.start = line_of(v), std::expected<void, std::string>{};
  if (prop == "grid-column-end")
    return s.grid_mut().column.end = line_of(v), std::expected<void, std::string>{};
  return Err("unsupported grid property");
}

}  // namespace quon::layout::testing
