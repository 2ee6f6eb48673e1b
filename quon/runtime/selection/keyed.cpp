// Keyed rectangles for tools: highlight boxes, highlight lookups by pattern, script points and
// the element, link and highlight records.
#include "quon/runtime/selection/keyed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>

#include "base/escape.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/elements.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/motion/flight.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/selection/local_point.h"
#include "quon/runtime/selection/selection.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::selection::keyed {

namespace {

namespace prop = quon::motion::prop;

float paint_scale_of(const Core& rt, uint32_t node) {
  const auto& scales = rt.paint_state.presented_scales;
  return node < scales.size() && scales[node] > 0 ? scales[node] : 1.0f;
}

// No scope, or one of the path's segments is the scope.
bool in_scope(std::string_view path, std::optional<std::string_view> scope) {
  if (!scope) return true;
  for (size_t at = 0;;) {
    const size_t slash = path.find('/', at);
    if (path.substr(at, slash - at) == *scope) return true;
    if (slash == std::string_view::npos) return false;
    at = slash + 1;
  }
}

void grow(std::optional<Box>& u, const Box& b) {
  if (!u) {
    u = b;
    return;
  }
  u = Box{std::min(u->x0, b.x0), std::min(u->y0, b.y0), std::max(u->x1, b.x1),
          std::max(u->y1, b.y1)};
}

quon::motion::Rect rect_of(const Box& b) {
  return {b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0};
}

quon::motion::Rect intersect(const quon::motion::Rect& r, const quon::motion::Rect& clip) {
  const float x = std::max(r.x, clip.x), y = std::max(r.y, clip.y);
  return {x, y, std::max(std::min(r.x + r.w, clip.x + clip.w) - x, 0.0f),
          std::max(std::min(r.y + r.h, clip.y + clip.h) - y, 0.0f)};
}

std::array<float, 2> centre(const Box& b) {
  return {(b.x0 + b.x1) / 2, (b.y0 + b.y1) / 2};
}

bool named_element(const Node& n, std::string_view key) {
  if (key.find('/') == std::string_view::npos) return n.key && *n.key == key;
  return n.key_path == key || (n.key_path.size() > key.size() && n.key_path.ends_with(key) &&
                               n.key_path[n.key_path.size() - key.size() - 1] == '/');
}

bool selects(const text::TextHighlight& h, std::string_view pattern, std::string_view path) {
  return h.label && motion::flight::selects_under(pattern, path, *h.label);
}

std::optional<std::string> slice(const TextSpec& t, uint32_t start, uint32_t end) {
  const std::optional<std::string_view> s = t.source_slice(start, end);
  return s ? std::optional<std::string>(*s) : std::nullopt;
}

Color from_text(const text::Color& c) {
  return {c.r, c.g, c.b, c.a};
}

}  // namespace

std::vector<MarkBox> mark_boxes(const Core& rt, std::span<const Node> table, uint32_t index,
                                const Box& rect, float scale) {
  std::vector<MarkBox> out;
  const Node& n = table[index];
  if (!n.text || !n.text_layout || n.text->highlights.empty()) return out;
  const std::vector<text::TextHighlight>& hs = n.text->highlights;
  selection::links::each_range_box(
      n, *n.text_layout, rect, rt.scale, scale, hs.size(),
      [&](uint32_t i) {
        return std::pair{hs[i].start, hs[i].end};
      },
      [&](uint32_t i, const Box& b) {
        out.push_back({i, b});
      });
  return out;
}

void match_marks(MarkLookup& lookup, uint32_t node) {
  const Node& n = lookup.table[node];
  if (!n.text || n.text->highlights.empty()) return;
  if (n.parent && *n.parent < lookup.table.size() &&
      !in_scope(lookup.table[*n.parent].key_path, lookup.scope))
    return;
  std::vector<bool> chosen(n.text->highlights.size());
  bool any = false;
  for (size_t i = 0; i < chosen.size(); ++i)
    any |= chosen[i] = selects(n.text->highlights[i], lookup.pattern, n.key_path);
  if (!any) return;
  for (const MarkBox& b : mark_boxes(*lookup.rt, lookup.table, node, n.abs, 1)) {
    if (!chosen[b.mark]) continue;
    if (!lookup.first) lookup.first = node;
    grow(lookup.rect, b.rect);
  }
}

std::optional<std::array<float, 2>> rect_of_key(const Core& rt, std::string_view key) {
  const std::vector<Node>& nodes = rt.nodes;
  const auto& placed = rt.paint_state.presented_rects;
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    if (rt.in_exiting_subtree(i) || !named_element(nodes[i], key)) continue;
    if (i >= placed.size() || (placed[i][2] == 0 && placed[i][3] == 0)) return std::nullopt;
    const auto& [x, y, w, h] = placed[i];
    return std::array{x + w / 2, y + h / 2};
  }
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (!n.text || n.text->links.empty() || rt.in_exiting_subtree(i)) continue;
    for (uint32_t l = 0; l < n.text->links.size(); ++l) {
      if (n.text->links[l].target != key) continue;
      for (const selection::links::LinkBox& b :
           selection::links::link_boxes(rt, i, selection::node_rect(rt, i)))
        if (b.link == l) return centre(b.rect);
      break;  // a link without a box: the next node
    }
  }
  for (uint32_t i = 0; i < nodes.size(); ++i) {
    const Node& n = nodes[i];
    if (!n.text || n.text->highlights.empty() || rt.in_exiting_subtree(i)) continue;
    for (uint32_t h = 0; h < n.text->highlights.size(); ++h) {
      if (!selects(n.text->highlights[h], key, n.key_path)) continue;
      for (const MarkBox& b :
           mark_boxes(rt, nodes, i, selection::node_rect(rt, i), paint_scale_of(rt, i)))
        if (b.mark == h) return centre(b.rect);
      break;
    }
  }
  return std::nullopt;
}

std::vector<ElementInfo> element_infos(const Core& rt) {
  const std::vector<selection::Range> ranges = selection::selection_ranges(rt);
  const input::InputState& in = rt.input_state;
  const paint::PaintState& ps = rt.paint_state;
  const quon::motion::AnimationStore& store = rt.scene.store();
  const settle::SettleState& ss = rt.settle_state;
  const auto& scrolls = rt.scroll_stage.scrolls;
  std::vector<ElementInfo> out;
  out.reserve(rt.nodes.size());
  // What a node hands down to its children: its own scroll and motion state.
  std::vector<std::array<float, 2>> scroll_below(rt.nodes.size());
  std::vector<uint8_t> scrolling_below(rt.nodes.size()), moving_below(rt.nodes.size()),
      growing_below(rt.nodes.size());
  std::vector<uint32_t> intent_below(rt.nodes.size());
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    ElementInfo r;
    r.path = n.key_path;
    r.node = i;
    r.parent = n.parent;
    r.key = n.key;
    r.role = std::string(n.role);
    r.rect = rect_of(selection::node_rect(rt, i));
    r.target = rect_of(n.abs);
    r.visible = r.rect;
    if (i < ps.placements.size() && !is_unbounded(ps.placements[i].clip)) {
      const Box& c = ps.placements[i].clip;  // device pixels
      r.visible = intersect(
          r.rect, rect_of({c.x0 / rt.scale, c.y0 / rt.scale, c.x1 / rt.scale, c.y1 / rt.scale}));
    }
    r.fill = n.fill;
    if (i < ps.placements.size()) r.opacity = ps.placements[i].opacity;
    r.scale = paint_scale_of(rt, i);
    if (n.visual) r.blur = n.visual->blur;
    r.v4 = n.radii.top_left;
    r.secure = (n.text && n.text->concealed) || (n.input && n.input->edit.secure);
    if (n.text) {
      r.kind = "text";
      if (!r.secure) r.text = std::string(n.text->source_text());
      r.color = n.text->color;
      r.selectable = n.selectable != 0;
      for (const selection::Range& s : ranges)
        if (s.node == i && !r.secure)
          r.selected = n.text->copy_slice(uint32_t(s.start), uint32_t(s.end));
    }
    if (n.cold) {
      if (!r.secure) r.label = n.cold->label;
      if (n.cold->a11y.record && !r.secure) r.help = n.cold->a11y.record->help;
      if (n.cold->trace_name) r.name = *n.cold->trace_name;
      r.labels = n.cold->trace_namespace;
    }
    r.hover = in.pointer.hover_key == n.key_path ? 1 : 0;
    r.press = in.pointer.press_key == n.key_path ? 1 : 0;
    r.focusable = input::focus::is_focusable(rt, i);
    r.focused = in.focus == n.key_path;
    r.focus_visible = r.focused && in.focus_visible;
    r.inert = n.disabled != 0;
    r.exiting = rt.in_exiting_subtree(i);
    // Parents come before their children, so what an ancestor hands down is known here.
    const std::optional<uint32_t> p = n.parent && *n.parent < i ? n.parent : std::nullopt;
    if (p) {
      r.scroll = scroll_below[*p];
      r.scrolling = scrolling_below[*p] != 0;
      r.ancestor_moving = moving_below[*p] != 0;
      r.ancestor_growing = growing_below[*p] != 0;
    }
    r.moving = store.is_prop_animating(n.id, prop::FRAME) ||
               store.is_prop_animating(n.id, prop::OFFSET) ||
               store.is_prop_animating(n.id, prop::TRAVEL);
    r.intent = elements::intent(n) | (p ? intent_below[*p] : 0);
    r.in_flight = std::any_of(ss.flying.begin(), ss.flying.end(),
                              [&](const auto& f) { return f.first == n.id; });
    const bool lands =
        std::any_of(ss.text_flights.begin(), ss.text_flights.end(),
                    [&](const motion::TextFlight& f) { return f.lands_on(n.key_path, n.flight); });
    r.in_flight = r.in_flight || lands;
    if (const auto loop = ss.loops.find(n.id); loop != ss.loops.end()) {
      const double t = store.node_time(n.id);
      r.loop_phase = loop->second.phase(t);
      r.settling = loop->second.active(t);
    }
    r.settling = r.settling || lands;
    const bool has_children = i + 1 < rt.nodes.size() && rt.nodes[i + 1].parent == i;
    r.empty = r.rect.w == 0 && r.rect.h == 0 && elements::is_empty(n, has_children);
    scroll_below[i] = r.scroll;
    scrolling_below[i] = r.scrolling;
    if (const auto s = scrolls.find(n.id); s != scrolls.end()) {
      scroll_below[i][0] += float(s->second.offset_x);
      scroll_below[i][1] += float(s->second.offset_y);
      scrolling_below[i] = scrolling_below[i] || s->second.in_motion();
    }
    moving_below[i] = r.moving || r.ancestor_moving;
    const auto grow = rt.scroll_stage.growth.find(n.id);
    growing_below[i] =
        r.ancestor_growing || (grow != rt.scroll_stage.growth.end() && !grow->second.settled());
    r.exempt = !n.text && !n.visual && n.fill.a == 0 && n.hover_fill.a == 0 &&
               n.border_width == 0 && rt.commit_state.virtual_lists.contains(n.key_path);
    intent_below[i] = r.intent;
    out.push_back(std::move(r));
  }
  return out;
}

std::vector<ElementInfo> keyed_rects(const Core& rt) {
  std::vector<ElementInfo> out = element_infos(rt);
  const size_t elements = out.size();
  const input::InputState& in = rt.input_state;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!n.text || n.text->links.empty()) continue;
    const auto at = std::find_if(out.begin(), out.begin() + std::ptrdiff_t(elements),
                                 [&](const ElementInfo& r) { return r.path == n.key_path; });
    if (at == out.begin() + std::ptrdiff_t(elements)) continue;
    // The element's links take its focus state.
    const ElementInfo element = *at;
    const auto owner = uint32_t(at - out.begin());  // `at` moves as records are added
    at->focusable = at->focused = at->focus_visible = false;
    const selection::links::LinkStates states = selection::links::link_states(rt, i);
    const bool focused = in.focused_link && in.focus == n.key_path;
    const auto painted = selection::links::link_boxes(rt, i, selection::node_rect(rt, i));
    const auto laid = selection::links::link_boxes(rt, i, n.abs);
    const TextSpec& t = *n.text;
    for (uint32_t l = 0; l < t.links.size(); ++l) {
      std::optional<Box> rect, target;
      for (const selection::links::LinkBox& b : painted)
        if (b.link == l) grow(rect, b.rect);
      if (!rect) continue;
      for (const selection::links::LinkBox& b : laid)
        if (b.link == l) grow(target, b.rect);
      const text::Link& link = t.links[l];
      ElementInfo r = element;
      r.path = n.key_path + "#link-" + std::to_string(l);
      r.key = link.target;
      const std::optional<std::string> shown =
          t.concealed ? std::nullopt : slice(t, link.start, link.end);
      r.label = t.concealed ? std::nullopt : link.label ? link.label : shown;
      r.text = shown;
      r.help = link.help;
      r.selected.reset();
      r.role = link.role;
      r.kind = "link";
      r.v4 = 4;
      r.parent = owner;
      r.rect = rect_of(*rect);
      r.target = rect_of(target.value_or(*rect));
      r.visible = intersect(r.rect, element.visible);
      r.hover = states.hover == l ? 1 : 0;
      r.press = states.press == l ? 1 : 0;
      r.focusable = element.focusable;
      r.focused = focused && *in.focused_link == l;
      r.focus_visible = r.focused && in.focus_visible;
      r.level.reset();
      r.expanded.reset();
      r.item_selected = false;
      out.push_back(std::move(r));
    }
  }
  const bool any = std::any_of(rt.nodes.begin(), rt.nodes.end(),
                               [](const Node& n) { return n.text && !n.text->highlights.empty(); });
  if (!any) return out;
  std::unordered_map<std::string_view, size_t> by_path;
  for (size_t k = out.size(); k-- > 0;)
    by_path[out[k].path] = k;  // the first record of a path wins
  std::vector<ElementInfo> marks;
  for (uint32_t i = 0; i < rt.nodes.size(); ++i) {
    const Node& n = rt.nodes[i];
    if (!n.text || n.text->highlights.empty()) continue;
    const auto found = by_path.find(n.key_path);
    if (found == by_path.end()) continue;
    const float s = paint_scale_of(rt, i);
    const auto painted = mark_boxes(rt, rt.nodes, i, selection::node_rect(rt, i), s);
    const auto laid = mark_boxes(rt, rt.nodes, i, n.abs, s);
    const TextSpec& t = *n.text;
    const ElementInfo& element = out[found->second];
    for (uint32_t h = 0; h < t.highlights.size(); ++h) {
      std::optional<Box> rect, target;
      for (const MarkBox& b : painted)
        if (b.mark == h) grow(rect, b.rect);
      if (!rect) continue;
      for (const MarkBox& b : laid)
        if (b.mark == h) grow(target, b.rect);
      const text::TextHighlight& mark = t.highlights[h];
      ElementInfo r = element;
      r.path = n.key_path + "#mark-" + std::to_string(h);
      r.key = mark.label;
      // A concealed text's highlight tells nothing of what it covers.
      r.label = r.text = t.concealed ? std::nullopt : slice(t, mark.start, mark.end);
      r.selected.reset();
      r.role = "mark";
      r.kind = "mark";
      r.v4 = 4;
      r.parent = uint32_t(found->second);
      r.rect = rect_of(*rect);
      r.target = rect_of(target.value_or(*rect));
      r.visible = intersect(r.rect, element.visible);
      if (mark.fill) r.fill = from_text(*mark.fill);
      if (mark.text_color) r.color = from_text(*mark.text_color);
      r.hover = r.press = 0;
      r.focusable = r.focused = r.focus_visible = false;
      r.level.reset();
      r.expanded.reset();
      r.item_selected = false;
      marks.push_back(std::move(r));
    }
  }
  for (ElementInfo& r : marks)
    out.push_back(std::move(r));
  return out;
}

namespace {

struct Json {
  std::string out;
  bool first = true;
  void key(std::string_view k) {
    if (!first) out += ',';
    first = false;
    base::append_quoted(out, k);
    out += ':';
  }
  void number(double v) {
    if (!std::isfinite(v)) {
      out += "null";
      return;
    }
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, float(v));
    out.append(buf, r.ptr);
  }
  void text(const std::optional<std::string>& s) {
    if (!s) {
      out += "null";
      return;
    }
    base::append_quoted(out, *s);
  }
  void boolean(bool b) { out += b ? "true" : "false"; }
  void floats(std::initializer_list<float> v) {
    out += '[';
    bool next = false;
    for (float f : v) {
      if (next) out += ',';
      next = true;
      number(f);
    }
    out += ']';
  }
  void rect(const quon::motion::Rect& r) { floats({r.x, r.y, r.w, r.h}); }
  void colour(const Color& c) { floats({c.r, c.g, c.b, c.a}); }
};

}  // namespace

std::string to_json(const ElementInfo& r) {
  Json j;
  j.out += '{';
  j.key("path");
  j.text(r.path);
  j.key("node");
  r.node ? j.number(double(*r.node)) : void(j.out += "null");
  for (const auto& [name, value] : {std::pair{"key", &r.key},
                                    {"label", &r.label},
                                    {"text", &r.text},
                                    {"help", &r.help},
                                    {"selected", &r.selected}}) {
    j.key(name);
    j.text(*value);
  }
  j.key("role");
  j.text(r.role);
  j.key("rect");
  j.rect(r.rect);
  j.key("target");
  j.rect(r.target);
  j.key("visible");
  j.rect(r.visible);
  j.key("fill");
  j.colour(r.fill);
  j.key("color");
  r.color ? j.colour(*r.color) : void(j.out += "null");
  for (const auto& [name, value] : {std::pair{"opacity", r.opacity},
                                    {"scale", r.scale},
                                    {"blur", r.blur},
                                    {"hover", r.hover},
                                    {"press", r.press}}) {
    j.key(name);
    j.number(value);
  }
  for (const auto& [name, value] : {std::pair{"focusable", r.focusable},
                                    {"focused", r.focused},
                                    {"focusVisible", r.focus_visible},
                                    {"inert", r.inert},
                                    {"moving", r.moving},
                                    {"exiting", r.exiting},
                                    {"itemSelected", r.item_selected}}) {
    j.key(name);
    j.boolean(value);
  }
  j.key("level");
  r.level ? j.number(double(*r.level)) : void(j.out += "null");
  j.key("expanded");
  r.expanded ? j.boolean(*r.expanded) : void(j.out += "null");
  j.out += '}';
  return j.out;
}

}  // namespace quon::runtime::selection::keyed
