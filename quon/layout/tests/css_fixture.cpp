// A small reader for the fixtures' HTML and CSS subset.
#include "quon/layout/tests/css_fixture.h"

#include <fmt/format.h>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <map>

namespace quon::layout::testing {
namespace {

using Err = std::unexpected<std::string>;

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
    s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
    s.remove_suffix(1);
  return s;
}

std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  int depth = 0;
  bool quote = false;
  for (char ch : s) {
    if (ch == '"') quote = !quote;
    if (ch == '(') ++depth;
    if (ch == ')') --depth;
    if (std::isspace(static_cast<unsigned char>(ch)) && depth == 0 && !quote) {
      if (!cur.empty()) out.push_back(cur), cur.clear();
    } else {
      cur += ch;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

bool number(std::string_view s, std::string_view unit, float& out) {
  if (s.size() < unit.size() || s.substr(s.size() - unit.size()) != unit) return false;
  std::string n(s.substr(0, s.size() - unit.size()));
  if (n.empty()) return false;
  char* end = nullptr;
  out = std::strtof(n.c_str(), &end);
  return end && *end == 0;
}

std::expected<LengthPercentage, std::string> lp(std::string_view s) {
  float v;
  if (number(s, "px", v)) return LengthPercentage::points(v);
  if (number(s, "%", v)) return LengthPercentage::percent(v / 100);
  if (s == "0") return LengthPercentage::points(0);
  return Err(fmt::format("bad length '{}'", s));
}
std::expected<LengthPercentageAuto, std::string> lpa(std::string_view s) {
  if (s == "auto") return LengthPercentageAuto::auto_();
  auto l = lp(s);
  if (!l) return Err(l.error());
  return l->kind == LengthPercentage::Kind::Points ? LengthPercentageAuto::points(l->value)
                                                   : LengthPercentageAuto::percent(l->value);
}
std::expected<Dimension, std::string> dim(std::string_view s) {
  if (s == "auto" || s == "none") return Dimension::auto_();
  if (s == "max-content") return Dimension::max_content();
  if (s == "min-content") return Dimension::min_content();
  auto l = lp(s);
  if (!l) return Err(l.error());
  return l->kind == LengthPercentage::Kind::Points ? Dimension::points(l->value)
                                                   : Dimension::percent(l->value);
}

std::expected<Alignment, std::string> align(std::string_view value) {
  static const std::map<std::string, Align, std::less<>> names{
      {"normal", Align::Normal},
      {"flex-start", Align::FlexStart},
      {"flex-end", Align::FlexEnd},
      {"start", Align::Start},
      {"end", Align::End},
      {"space-between", Align::SpaceBetween},
      {"space-around", Align::SpaceAround},
      {"center", Align::Center},
      {"space-evenly", Align::SpaceEvenly},
      {"stretch", Align::Stretch},
      {"baseline", Align::Baseline}};
  Alignment a;
  for (auto& w : words(value)) {
    if (w == "safe")
      a.overflow = OverflowPosition::Safe;
    else if (w == "unsafe")
      a.overflow = OverflowPosition::Unsafe;
    else if (auto it = names.find(w); it != names.end())
      a.keyword = it->second;
    else
      return Err(fmt::format("bad alignment '{}'", value));
  }
  return a;
}

template <class T, class F>
std::expected<Rect<T>, std::string> four(std::string_view value, F parse) {
  auto w = words(value);
  std::vector<T> v;
  for (auto& s : w) {
    auto p = parse(s);
    if (!p) return Err(p.error());
    v.push_back(*p);
  }
  switch (v.size()) {
    case 1:
      return Rect<T>{v[0], v[0], v[0], v[0]};
    case 2:
      return Rect<T>{v[1], v[1], v[0], v[0]};
    case 3:
      return Rect<T>{v[1], v[1], v[0], v[2]};
    case 4:
      return Rect<T>{v[3], v[1], v[0], v[2]};
    default:
      return Err(fmt::format("bad box value '{}'", value));
  }
}

Overflow overflow_of(std::string_view s) {
  if (s == "hidden") return Overflow::Hidden;
  if (s == "scroll" || s == "auto") return Overflow::Scroll;
  if (s == "clip") return Overflow::Clip;
  return Overflow::Visible;
}

// Grid values are parsed by grid_css.cpp.
}  // namespace

std::expected<void, std::string> apply_grid_property(Style& s, std::string_view prop,
                                                     std::string_view value);

std::expected<Style, std::string> parse_css(std::string_view decls) {
  Style s;
  // Fixture pages give every div display:flex and static position, like the engine default.
  while (!decls.empty()) {
    size_t semi = decls.find(';');
    std::string_view decl = trim(decls.substr(0, semi));
    decls = semi == std::string_view::npos ? std::string_view{} : decls.substr(semi + 1);
    if (decl.empty()) continue;
    size_t colon = decl.find(':');
    if (colon == std::string_view::npos) return Err(fmt::format("bad declaration '{}'", decl));
    std::string prop(trim(decl.substr(0, colon)));
    std::string_view value = trim(decl.substr(colon + 1));
    auto fail = [&](const std::string& e) { return Err(fmt::format("{}: {}", prop, e)); };
#define TRY(lhs, expr)                \
  do {                                \
    auto r_ = (expr);                 \
    if (!r_) return fail(r_.error()); \
    lhs = *r_;                        \
  } while (0)
    if (prop == "display") {
      if (value == "flex")
        s.display = Display::Flex;
      else if (value == "block")
        s.display = Display::Block;
      else if (value == "flow-root")
        s.display = Display::FlowRoot;
      else if (value == "grid")
        s.display = Display::Grid;
      else if (value == "none")
        s.display = Display::None;
      else
        return fail("unknown display");
    } else if (prop == "position") {
      if (value == "relative")
        s.position = Position::Relative;
      else if (value == "absolute")
        s.position = Position::Absolute;
      else if (value == "static")
        s.position = Position::Static;
      else
        return fail("unknown position");
    } else if (prop == "left")
      TRY(s.inset.left, lpa(value));
    else if (prop == "right")
      TRY(s.inset.right, lpa(value));
    else if (prop == "top")
      TRY(s.inset.top, lpa(value));
    else if (prop == "bottom")
      TRY(s.inset.bottom, lpa(value));
    else if (prop == "inset")
      TRY(s.inset, four<LengthPercentageAuto>(value, lpa));
    else if (prop == "width")
      TRY(s.size.width, dim(value));
    else if (prop == "height")
      TRY(s.size.height, dim(value));
    else if (prop == "min-width")
      TRY(s.min_size.width, dim(value));
    else if (prop == "min-height")
      TRY(s.min_size.height, dim(value));
    else if (prop == "max-width")
      TRY(s.max_size.width, dim(value));
    else if (prop == "max-height")
      TRY(s.max_size.height, dim(value));
    else if (prop == "aspect-ratio") {
      auto w = words(value);
      float a = std::strtof(w.at(0).c_str(), nullptr);
      if (w.size() == 3 && w[1] == "/") a /= std::strtof(w[2].c_str(), nullptr);
      s.aspect_ratio = a;
    } else if (prop == "margin")
      TRY(s.margin, four<LengthPercentageAuto>(value, lpa));
    else if (prop == "margin-left")
      TRY(s.margin.left, lpa(value));
    else if (prop == "margin-right")
      TRY(s.margin.right, lpa(value));
    else if (prop == "margin-top")
      TRY(s.margin.top, lpa(value));
    else if (prop == "margin-bottom")
      TRY(s.margin.bottom, lpa(value));
    else if (prop == "padding")
      TRY(s.padding, four<LengthPercentage>(value, lp));
    else if (prop == "padding-left")
      TRY(s.padding.left, lp(value));
    else if (prop == "padding-right")
      TRY(s.padding.right, lp(value));
    else if (prop == "padding-top")
      TRY(s.padding.top, lp(value));
    else if (prop == "padding-bottom")
      TRY(s.padding.bottom, lp(value));
    else if (prop == "border") {
      // "Npx solid": only the width matters here.
      LengthPercentage b;
      TRY(b, lp(words(value).at(0)));
      s.border = {b, b, b, b};
    } else if (prop == "border-width")
      TRY(s.border, four<LengthPercentage>(value, lp));
    else if (prop == "border-style") {
    } else if (prop == "box-sizing") {
      s.box_sizing = value == "content-box" ? BoxSizing::ContentBox : BoxSizing::BorderBox;
    } else if (prop == "overflow") {
      s.overflow_x = s.overflow_y = overflow_of(value);
    } else if (prop == "overflow-x")
      s.overflow_x = overflow_of(value);
    else if (prop == "overflow-y")
      s.overflow_y = overflow_of(value);
    else if (prop == "flex-direction") {
      if (value == "row")
        s.flex_direction = FlexDirection::Row;
      else if (value == "column")
        s.flex_direction = FlexDirection::Column;
      else if (value == "row-reverse")
        s.flex_direction = FlexDirection::RowReverse;
      else if (value == "column-reverse")
        s.flex_direction = FlexDirection::ColumnReverse;
      else
        return fail("unknown direction");
    } else if (prop == "flex-wrap") {
      if (value == "nowrap")
        s.flex_wrap = FlexWrap::NoWrap;
      else if (value == "wrap")
        s.flex_wrap = FlexWrap::Wrap;
      else if (value == "wrap-reverse")
        s.flex_wrap = FlexWrap::WrapReverse;
      else
        return fail("unknown wrap");
    } else if (prop == "flex") {
      auto w = words(value);
      if (value == "none") {
        s.flex_grow = 0, s.flex_shrink = 0, s.flex_basis = Dimension::auto_();
      } else if (value == "auto") {
        s.flex_grow = 1, s.flex_shrink = 1, s.flex_basis = Dimension::auto_();
      } else {
        s.flex_grow = std::strtof(w.at(0).c_str(), nullptr);
        s.flex_shrink = w.size() > 1 ? std::strtof(w[1].c_str(), nullptr) : 1.0f;
        if (w.size() > 2)
          TRY(s.flex_basis, dim(w[2]));
        else
          s.flex_basis = Dimension::points(0);
      }
    } else if (prop == "flex-grow")
      s.flex_grow = std::strtof(std::string(value).c_str(), nullptr);
    else if (prop == "flex-shrink")
      s.flex_shrink = std::strtof(std::string(value).c_str(), nullptr);
    else if (prop == "flex-basis")
      TRY(s.flex_basis, dim(value));
    else if (prop == "gap") {
      auto w = words(value);
      TRY(s.gap.height, lp(w.at(0)));
      TRY(s.gap.width, lp(w.size() > 1 ? w[1] : w[0]));
    } else if (prop == "row-gap")
      TRY(s.gap.height, lp(value));
    else if (prop == "column-gap")
      TRY(s.gap.width, lp(value));
    else if (prop == "align-items")
      TRY(s.align_items, align(value));
    else if (prop == "align-self") {
      if (value == "auto")
        s.align_self.reset();
      else
        TRY(s.align_self, align(value));
    } else if (prop == "justify-content")
      TRY(s.justify_content, align(value));
    else if (prop == "align-content")
      TRY(s.align_content, align(value));
    else if (prop == "justify-items")
      TRY(s.justify_items, align(value));
    else if (prop == "justify-self") {
      if (value == "auto")
        s.justify_self.reset();
      else
        TRY(s.justify_self, align(value));
    } else if (prop.starts_with("grid")) {
      if (auto r = apply_grid_property(s, prop, value); !r) return fail(r.error());
    } else {
      return fail("unsupported property");
    }
#undef TRY
  }
  return s;
}

std::expected<Fixture, std::string> parse_fixture(std::string_view html) {
  Fixture f;
  struct Open {
    Style style;
    std::vector<NodeId> children;
    size_t order_index;
  };
  std::vector<Open> stack;
  std::vector<size_t> order_slots;  // document order -> node id, filled on close
  std::vector<NodeId> by_order;
  size_t pos = 0;
  bool have_root = false;
  while ((pos = html.find('<', pos)) != std::string_view::npos) {
    if (html.substr(pos, 4) == "<!--") {
      pos = html.find("-->", pos);
      if (pos == std::string_view::npos) return Err("unclosed comment");
      continue;
    }
    if (html.substr(pos, 6) == "</div>") {
      if (stack.empty()) return Err("unbalanced </div>");
      Open o = std::move(stack.back());
      stack.pop_back();
      NodeId id = f.tree.add(std::move(o.style), std::move(o.children));
      by_order[o.order_index] = id;
      if (stack.empty())
        f.root = id;
      else
        stack.back().children.push_back(id);
      pos += 6;
      continue;
    }
    if (html.substr(pos, 4) != "<div") return Err(fmt::format("unexpected tag at {}", pos));
    size_t end = html.find('>', pos);
    if (end == std::string_view::npos) return Err("unclosed tag");
    std::string_view tag = html.substr(pos + 4, end - pos - 4);
    Style style;
    if (size_t st = tag.find("style=\""); st != std::string_view::npos) {
      size_t close = tag.find('"', st + 7);
      auto parsed = parse_css(tag.substr(st + 7, close - st - 7));
      if (!parsed) return Err(parsed.error());
      style = *parsed;
    }
    if (stack.empty() && have_root) return Err("more than one root");
    have_root = true;
    by_order.push_back(0);
    stack.push_back({std::move(style), {}, by_order.size() - 1});
    pos = end + 1;
  }
  if (!stack.empty()) return Err("unclosed <div>");
  if (!have_root) return Err("no root");
  f.order = std::move(by_order);
  return f;
}

}  // namespace quon::layout::testing
