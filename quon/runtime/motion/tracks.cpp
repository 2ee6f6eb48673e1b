// Word starts and fades of revealing text, the instant table and stack heights.
#include "quon/runtime/motion/tracks.h"

#include <algorithm>
#include <cmath>

#include "base/fatal.h"
#include "base/unicode_char.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::motion::tracks {

namespace {

bool continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Decodes the character at i and moves past it; an ill-formed sequence counts as one byte.
char32_t next_char(std::string_view text, size_t& i) {
  unsigned char b = text[i];
  size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
  if (i + len > text.size()) len = 1;
  char32_t c = len == 1 ? b : b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    unsigned char cb = text[i + k];
    if (!continuation(cb)) {
      len = 1;
      c = 0xFFFD;
      break;
    }
    c = (c << 6) | (cb & 0x3F);
  }
  i += len;
  return c;
}

}  // namespace

void word_starts(std::string_view text, size_t from, std::vector<uint32_t>& out) {
  if (from > text.size() || (from < text.size() && continuation(text[from])))
    base::fatal("quon: word_starts from inside a character");
  bool after_space = true;  // the first non-space character at or after from starts a word
  for (size_t i = from; i < text.size();) {
    size_t at = i;
    bool space = base::is_white_space(next_char(text, i));
    if (!space && after_space) out.push_back(uint32_t(at));
    after_space = space;
  }
}

float ease_out(float x) {
  if (std::isnan(x)) return x;
  float y = 1 - std::clamp(x, 0.0f, 1.0f);
  return 1 - y * y * y;
}

float reveal_alpha(const std::vector<std::pair<uint32_t, double>>& words, float duration,
                   uint32_t offset, double t) {
  auto it = std::upper_bound(words.begin(), words.end(), offset,
                             [](uint32_t o, const auto& w) { return o < w.first; });
  if (it == words.begin()) return 1;
  double s = std::prev(it)->second;
  if (duration > 0) return ease_out(float((t - s) / duration));
  return s <= t ? 1 : 0;
}

std::vector<bool> instant_table(const Core& rt) {
  size_t n = rt.paint_state.placements.size();
  if (!rt.paint_state.painted || rt.paint_state.on_screen.size() != n || rt.nodes.size() != n)
    return {};
  std::vector<uint8_t> drawn(rt.paint_state.on_screen.begin(), rt.paint_state.on_screen.end());
  for (size_t i = 0; i < n; ++i) {
    if (!rt.paint_state.on_screen[i]) continue;
    // Stops at the first marked ancestor, so the whole pass stays linear.
    for (std::optional<uint32_t> p = rt.nodes[i].parent; p && *p < n && !drawn[*p];
         p = rt.nodes[*p].parent)
      drawn[*p] = 1;
  }
  std::vector<bool> instant(n);
  for (size_t i = 0; i < n; ++i)
    instant[i] = rt.paint_state.placements[i].opacity < 1.0f / 512 || !drawn[i];
  return instant;
}

bool instant(const Core& rt, uint32_t node, std::optional<std::vector<bool>>& table) {
  const paint::PaintState& ps = rt.paint_state;
  const size_t n = ps.placements.size();
  if (!table) {
    if (!ps.painted || ps.on_screen.size() != n || rt.nodes.size() != n || node >= n) return false;
    if (ps.placements[node].opacity < 1.0f / 512) return true;
    if (ps.on_screen[node]) return false;
    table = instant_table(rt);
  }
  return node < table->size() && (*table)[node];
}

std::optional<double> stack_height(const Core& rt, uint32_t index) {
  if (index >= rt.nodes.size() || !commit::NodeCold::of(rt.nodes[index].cold).growth)
    return std::nullopt;
  auto s = rt.scroll_stage.stacks.find(rt.nodes[index].id);
  if (s == rt.scroll_stage.stacks.end()) return std::nullopt;
  const scroll::Stack& stack = s->second;
  double sum = 0;
  size_t rows = 0;
  for (NodeId row : stack.rows) {
    auto g = rt.scroll_stage.growth.find(row);
    if (g == rt.scroll_stage.growth.end()) continue;
    sum += g->second.current;
    ++rows;
  }
  return double(stack.lead_inset) + sum + double(stack.trail_inset) +
         double(rows > 0 ? rows - 1 : 0) * double(stack.row_gap);
}

}  // namespace quon::runtime::motion::tracks
