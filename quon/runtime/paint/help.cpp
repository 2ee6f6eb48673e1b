// Help targets, native help regions and the painted help bubble.
#include "quon/runtime/paint/help.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "quon/motion/ids.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/frame/wants.h"
#include "quon/runtime/input/hover.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/animated.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_helpers.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"
#include "quon/runtime/tables.h"
#include "quon/text/text_system.h"

namespace quon::runtime::paint::help {

namespace {

constexpr float kMargin = 4;  // points kept clear of the window's edges
constexpr float kGap = 6;     // between the anchor and the bubble
constexpr float kPadX = 7, kPadY = 4;
constexpr float kWrap = 300;  // points
constexpr float kRadius = 5;

// A node no longer in the table has no turn to undo: its rectangle is tested as it is.
bool inside(const Core& rt, uint32_t node, const Box& r, float x, float y) {
  if (!rt.paint_state.turns.empty() && node < rt.nodes.size())
    return hit_contains_turned(rt, rt.nodes[node].id, r, x, y);
  return x >= r.x0 && y >= r.y0 && x < r.x1 && y < r.y1;
}

bool usable(const Core& rt, uint32_t node) {
  return node < rt.nodes.size() && !rt.in_exiting_subtree(node) && !rt.nodes[node].disabled &&
         paint::in_modal_scope(rt, node);
}

float encode(float c) {
  return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

// The bubble's scheme follows the root's fill when it has a clear one, else the appearance.
bool dark_scheme(const Core& rt) {
  if (!rt.nodes.empty()) {
    const Node& root = rt.nodes[0];
    const Color c = animated::color(rt.scene, root.id, quon::motion::prop::FILL_COLOR, root.fill);
    if (c.a > 0.5f) return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b < 0.25f;
  }
  return rt.dark;
}

Box anchor_of(const Core& rt, const HelpTarget& t) {
  const Node& n = rt.nodes[t.node];
  const auto& pr = rt.paint_state.presented_rects[t.node];
  const Box rect = pr[2] > 0 || pr[3] > 0 ? Box{pr[0], pr[1], pr[0] + pr[2], pr[1] + pr[3]} : n.abs;
  if (!t.is_link) return rect;
  std::optional<Box> u;
  for (const selection::links::LinkBox& b : selection::links::link_boxes(rt, t.node, rect)) {
    if (b.link != t.link) continue;
    u = u ? Box{std::min(u->x0, b.rect.x0), std::min(u->y0, b.rect.y0), std::max(u->x1, b.rect.x1),
                std::max(u->y1, b.rect.y1)}
          : b.rect;
  }
  return u.value_or(rect);
}

std::optional<uint32_t> node_of_key(const Core& rt, const std::string& key) {
  const auto n = input::live_node_for_input(rt, key);
  return n;
}

void update_target(Core& rt) {
  HelpState& h = paint::own(rt).help;
  const input::PointerState& p = rt.input_state.pointer;
  std::optional<HelpTarget> next;
  const bool resting = p.inside && p.x >= 0 && p.y >= 0 && p.x < rt.viewport[0] &&
                       p.y < rt.viewport[1] && !p.press_over && !p.selection_drag;
  if (!resting) {
  } else if (rt.input_state.pointer.hover_held == input::HoverDecision::Held) {
    if (h.target != HelpState::kNone) {
      if (const auto n = node_of_key(rt, h.key))
        next = HelpTarget{*n, h.target == HelpState::kLink, h.link};
    }
  } else {
    next = target_at(rt, p.x, p.y);
  }
  if (!next) {
    if (h.target != HelpState::kNone) {
      h.target = HelpState::kNone;
      h.key.clear();
      h.dismissed = false;
      h.wake.reset();
    }
  } else {
    const std::string& key = rt.nodes[next->node].key_path;
    const HelpState::Target tag = next->is_link ? HelpState::kLink : HelpState::kElement;
    const bool same = h.target == tag && h.key == key && (!next->is_link || h.link == next->link);
    if (!same) {
      h.target = tag;
      h.key = key;
      h.link = next->link;
      h.since = rt.now;
      h.dismissed = false;
      h.wake.reset();
    }
  }
  h.shown.reset();
}

void schedule(Core& rt, double deadline) {
  HelpState& h = paint::own(rt).help;
  if (h.wake && *h.wake == deadline) return;
  h.wake = deadline;
  const double t = rt.now + std::round((deadline - rt.now) * 1e9) / 1e9;
  frame::arm_wake_at(rt, t);
}

void show(Core& rt) {
  HelpState& h = paint::own(rt).help;
  if (h.target == HelpState::kNone || h.dismissed) return;
  const double deadline = h.since + rt.paint_state.help_delay;
  if (deadline > rt.now + 0.000001) {
    schedule(rt, deadline);
    return;
  }
  const auto node = node_of_key(rt, h.key);
  if (!node) return;
  const HelpTarget t{*node, h.target == HelpState::kLink, h.link};
  const auto text = text_of(rt, t);
  if (!text) return;
  const Box a = anchor_of(rt, t);

  const bool dark = dark_scheme(rt);
  const float text_grey = dark ? 0.93f : 0.11f, bg = dark ? 0.17f : 0.98f;
  const float border_grey = dark ? 1.0f : 0.0f, border_alpha = dark ? 0.14f : 0.16f;
  auto enc = [&](float g) { return rt.paint_state.srgb_blending ? encode(g) : g; };

  const float s = rt.scale;
  text::Font font;
  font.size = 12;
  font.weight = 400;
  font.line_height = 16;
  text::LayoutRequest req;
  req.text = *text;
  req.font = &font;
  req.scale = s;
  req.max_width = kWrap * s;
  req.has_limit = true;
  req.wrap = true;
  const text::SharedLayout layout = rt.text->layout_cached(req);
  const float tw = std::ceil(layout->width / s), th = std::ceil(layout->height / s);
  const float w = tw + 2 * kPadX, hgt = th + 2 * kPadY;
  const auto [x, y] = place(a, w, hgt, rt.viewport[0], rt.viewport[1]);

  Instance bubble;
  bubble.rect = {std::round(x * s), std::round(y * s), std::round(w * s), std::round(hgt * s)};
  bubble.radii = {kRadius * s, kRadius * s, kRadius * s, kRadius * s};
  const float bgc = enc(bg), bc = enc(border_grey) * border_alpha;
  bubble.fill = {bgc, bgc, bgc, 1};
  bubble.border = {bc, bc, bc, border_alpha};
  bubble.params = {std::max(s, 1.0f), float(kRoundedRect), 0, 1};
  bubble.clip = kNoClip;
  paint::own(rt).paint.push_back(bubble);

  rt.text->set_glyph_inks(text::Color{text_grey, text_grey, text_grey, 1}, {});
  std::vector<text::GlyphQuad> quads;
  const float inf = std::numeric_limits<float>::infinity();
  rt.text->glyphs_in_band(*layout, bubble.rect[0] + kPadX * s, bubble.rect[1] + kPadY * s, false,
                          quads, 1, -inf, inf);
  const float tg = enc(text_grey);
  const paint_helpers::PlaceImage none = [](uint32_t, float, float) {
    return std::optional<paint_helpers::ImagePlace>{};
  };
  for (const text::GlyphQuad& q : quads) {
    if (auto r = paint_helpers::glyph_or_image(q, none, {tg, tg, tg, 1}, kNoClip, {}))
      paint::own(rt).paint.push_back(*r);
  }
  h.shown = ShownHelp{*text, x, y, {w, hgt}};
}

void native_regions(Core& rt) {
  HelpState& h = paint::own(rt).help;
  for (const HelpEntry& e : h.entries) {
    if (!usable(rt, e.node)) continue;
    const auto text = text_of(rt, {e.node, e.is_link, e.link});
    if (!text) continue;
    std::vector<Box> region{turned_bounds(rt, e.node, e.rect)};
    for (size_t i = e.hits_before; i < rt.paint_state.hits.size(); ++i) {
      const Hit& hit = rt.paint_state.hits[i];
      if (hit.node >= rt.nodes.size()) continue;
      const Box b = turned_bounds(rt, hit.node, hit.rect);
      const bool meets = std::any_of(region.begin(), region.end(), [&](const Box& r) {
        return r.x0 < b.x1 && b.x0 < r.x1 && r.y0 < b.y1 && b.y0 < r.y1;
      });
      if (!meets || is_ancestor_or_self(rt, hit.node, e.node)) continue;
      std::vector<Box> cut;
      for (const Box& r : region) {
        const auto pieces = subtract(r, b);
        cut.insert(cut.end(), pieces.begin(), pieces.end());
      }
      region = std::move(cut);
    }
    for (const Box& r : region)
      h.regions.emplace_back(r, *text);
  }
  h.shown.reset();
}

}  // namespace

bool is_ancestor_or_self(const Core& rt, uint32_t start, uint32_t target) {
  for (std::optional<uint32_t> i = start; i; i = rt.nodes[*i].parent)
    if (*i == target) return true;
  return false;
}

std::vector<Box> subtract(const Box& r, const Box& c) {
  if (!(r.x0 < c.x1 && c.x0 < r.x1 && r.y0 < c.y1 && c.y0 < r.y1)) return {r};
  const float top = std::fmax(r.y0, c.y0), bottom = std::fmin(r.y1, c.y1);
  const Box bands[] = {{r.x0, r.y0, r.x1, top},
                       {r.x0, bottom, r.x1, r.y1},
                       {r.x0, top, std::fmax(r.x0, c.x0), bottom},
                       {std::fmin(r.x1, c.x1), top, r.x1, bottom}};
  std::vector<Box> out;
  for (const Box& b : bands)
    if (b.x1 > b.x0 && b.y1 > b.y0) out.push_back(b);
  return out;
}

std::optional<HelpTarget> target_at(const Core& rt, float x, float y) {
  const auto& entries = rt.paint_state.help.entries;
  // The topmost entry at the point decides alone: when its element cannot take help, an entry
  // below it does not stand in.
  const auto e = std::find_if(entries.rbegin(), entries.rend(),
                              [&](const HelpEntry& h) { return inside(rt, h.node, h.rect, x, y); });
  if (e == entries.rend() || !usable(rt, e->node)) return std::nullopt;
  const HelpTarget t{e->node, e->is_link, e->link};
  const auto& hits = rt.paint_state.hits;
  const auto hit = std::find_if(hits.rbegin(), hits.rend(),
                                [&](const Hit& h) { return inside(rt, h.node, h.rect, x, y); });
  if (hit == hits.rend()) return t;
  const size_t i = size_t(hits.rend() - hit) - 1;
  // Painted above: only the element's own entries and its descendants' leave its help, and
  // one whose node is gone hides nothing.
  if (i <= e->hits_before || hit->node >= rt.nodes.size()) return t;
  return is_ancestor_or_self(rt, hit->node, e->node) ? std::optional(t) : std::nullopt;
}

std::optional<std::string> text_of(const Core& rt, const HelpTarget& t) {
  if (t.node >= rt.nodes.size()) return std::nullopt;
  const Node& n = rt.nodes[t.node];
  if (!t.is_link) return commit::NodeCold::of(n.cold).tooltip;
  if (!n.text || t.link >= n.text->links.size()) return std::nullopt;
  return n.text->links[t.link].help;
}

std::array<float, 2> place(const Box& a, float width, float height, float window_width,
                           float window_height) {
  const float below = a.y1 + kGap, above = a.y0 - kGap - height;
  float y = below + height > window_height - kMargin && above >= kMargin ? above : below;
  float x = (a.x0 + a.x1 - width) / 2;
  x = std::clamp(x, kMargin, std::max(window_width - width - kMargin, kMargin));
  y = std::clamp(y, kMargin, std::max(window_height - height - kMargin, kMargin));
  return {x, y};
}

void frame_end(Core& rt) {
  paint::own(rt).help.regions.clear();
  if (rt.paint_state.help.native) {
    native_regions(rt);
    return;
  }
  update_target(rt);
  show(rt);
}

void dismiss(Core& rt) {
  if (rt.paint_state.help.target == HelpState::kNone) return;
  paint::own(rt).help.dismissed = true;
  paint::own(rt).help.shown.reset();
}

}  // namespace quon::runtime::paint::help
