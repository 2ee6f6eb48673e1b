// The nodes to send for the changed slots: each node completed with its set size, position in a
// virtual list, text runs, text selection, links and children; the root and the tooltip.
#include "quon/runtime/a11y/emit.h"

#include <algorithm>
#include <cmath>

#include "quon/element/a11y_spec.h"
#include "quon/element/handlers.h"
#include "quon/runtime/a11y/node.h"
#include "quon/runtime/a11y/roles.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/selection/links.h"

namespace quon::runtime::a11y {
namespace emit_detail {

using os::ax::Action;

bool char_boundary(std::string_view s, uint32_t b) {
  return b == s.size() || (b < s.size() && (static_cast<unsigned char>(s[b]) & 0xC0) != 0x80);
}

// The displayed text of the node, as its layout was made from.
std::string displayed_text(const Node& n) {
  if (n.input) return n.input->edit.display().first;
  return n.text ? n.text->content : std::string();
}

std::optional<uint32_t> virtual_row(const Core& rt, const Node& n) {
  if (!n.parent || !n.key) return std::nullopt;
  const auto list = rt.commit_state.virtual_lists.find(rt.nodes[*n.parent].key_path);
  if (list == rt.commit_state.virtual_lists.end()) return std::nullopt;
  const auto row = list->second.index_of(*n.key);
  return row ? std::optional(uint32_t(*row)) : std::nullopt;
}

void add_text_runs(const Core& rt, uint32_t i, std::vector<Emitted>& runs, os::ax::Node& node,
                   uint64_t hash) {
  const Node& n = rt.nodes[i];
  if (!n.text) return;
  if (!n.input && !(n.selectable && !is_secret(n) && !n.text->concealed)) return;
  const auto lines = a11y_text_lines(rt, i);
  if (!lines) return;
  const std::string displayed = displayed_text(n);
  for (size_t li = 0; li < lines->size(); ++li) {
    const a11y_text::Line& line = (*lines)[li];
    os::ax::Node run;
    run.role = os::ax::Role::TextRun;
    if (line.start <= line.end && char_boundary(displayed, line.start) &&
        char_boundary(displayed, line.end))
      run.value = displayed.substr(line.start, line.end - line.start);
    else
      run.value = std::string();
    run.bounds =
        os::ax::Rect{round32(line.rect[0]), round32(line.rect[1]),
                     round32(line.rect[0] + line.rect[2]), round32(line.rect[1] + line.rect[3])};
    run.character_lengths = line.lengths;
    run.character_positions = line.positions;
    run.character_widths = line.widths;
    run.word_starts = line.word_starts;
    const uint64_t id = a11y_tree::line_id(n.id, li);
    node.children.push_back(id);
    runs.push_back({id, std::move(run), hash});
  }
  if (!n.input || lines->empty()) return;
  const edit::TextEdit& e = n.input->edit;
  size_t anchor = 0, caret = 0;
  if (!e.preedit) {
    anchor = e.display_index(e.anchor);
    caret = e.display_index(e.caret);
  } else {
    caret = anchor = commit::text_layout::caret_offset(e, displayed.size(), e.hides_length());
  }
  const auto a = a11y_text::position(*lines, uint32_t(anchor));
  const auto f = a11y_text::position(*lines, uint32_t(caret));
  if (a && f)
    node.text_selection = os::ax::TextSelection{{a11y_tree::line_id(n.id, a->first), a->second},
                                                {a11y_tree::line_id(n.id, f->first), f->second}};
}

void add_links(const Core& rt, uint32_t i, std::vector<Emitted>& out, os::ax::Node& node,
               uint64_t hash) {
  const Node& n = rt.nodes[i];
  if (!n.text || n.text->links.empty() || n.text->concealed) return;
  const TextSpec& t = *n.text;
  Box rect{n.placed[0], n.placed[1], n.placed[0] + n.placed[2], n.placed[1] + n.placed[3]};
  if (n.placed[2] <= 0 && n.placed[3] <= 0) rect = n.abs;
  const std::vector<selection::links::LinkBox> boxes = selection::links::link_boxes(rt, i, rect);
  const bool actionable =
      !n.disabled && (!rt.paint_state.modal_node || paint::in_modal_scope(rt, i));
  const bool focusable = input::focus::tab_stop(rt, i) && input::focus::is_focusable(rt, i);
  for (size_t k = 0; k < t.links.size(); ++k) {
    std::optional<Box> united;
    for (const selection::links::LinkBox& b : boxes) {
      if (b.link != k) continue;
      if (!united) {
        united = b.rect;
      } else {
        united->x0 = std::min(united->x0, b.rect.x0);
        united->y0 = std::min(united->y0, b.rect.y0);
        united->x1 = std::max(united->x1, b.rect.x1);
        united->y1 = std::max(united->y1, b.rect.y1);
      }
    }
    if (!united) continue;
    const text::Link& l = t.links[k];
    RoleHints hints;
    hints.pressable = hints.labelled = hints.keyed = hints.has_text = true;
    os::ax::Node link;
    link.role = roles::map(l.role, hints).value_or(os::ax::Role::Link);
    if (l.label) {
      link.label = *l.label;
    } else {
      const auto slice = t.source_slice(l.start, l.end);
      link.label = slice ? std::string(*slice) : std::string();
    }
    link.author_id = l.target;
    if (link.role == os::ax::Role::Link && l.target.find("://") != std::string::npos)
      link.url = l.target;
    link.bounds = os::ax::Rect{round32(united->x0), round32(united->y0), round32(united->x1),
                               round32(united->y1)};
    if (actionable) {
      if (t.on_link) link.add_action(Action::Click);
      if (focusable) link.add_action(Action::Focus);
      if (t.on_link_secondary) link.add_action(Action::ShowContextMenu);
    }
    const uint64_t id = a11y_tree::link_id(n.id, k);
    node.children.push_back(id);
    out.push_back({id, std::move(link), hash});
  }
}

void emit_root(const Core& rt, const a11y_tree::Slot& slot, std::vector<uint64_t> children,
               std::string_view label, std::vector<Emitted>& out) {
  os::ax::Node root;
  root.role = os::ax::Role::Window;
  const double s = rt.scale;
  root.transform = os::ax::Affine{s, 0, 0, s, 0, 0};
  root.bounds = os::ax::Rect{0, 0, round32(rt.viewport[0]), round32(rt.viewport[1])};
  if (const auto& title = rt.host_state.title.text)
    root.label = *title;
  else if (!label.empty())
    root.label = std::string(label);
  if (slot.set_size) root.set_size = *slot.set_size;
  root.children = std::move(children);
  if (const auto& tip = rt.paint_state.help.shown) {
    os::ax::Node t;
    t.role = os::ax::Role::Tooltip;
    t.label = tip->text;
    const auto size = [](float v) { return std::isnan(v) || v < 0 ? 0.0f : v; };
    t.bounds = os::ax::Rect{round32(tip->x), round32(tip->y), round32(tip->x + size(tip->size[0])),
                            round32(tip->y + size(tip->size[1]))};
    root.children.push_back(a11y_tree::kTooltipId);
    out.push_back({a11y_tree::kTooltipId, std::move(t), slot.hash});
  }
  out.push_back({a11y_tree::kRootId, std::move(root), slot.hash});
}

}  // namespace emit_detail

std::optional<std::vector<a11y_text::Line>> a11y_text_lines(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  if (!n.text || !n.text_layout || n.elided) return std::nullopt;
  const std::string displayed = emit_detail::displayed_text(n);
  if (displayed.size() > kMaxAccessibleText) return std::nullopt;
  const text::TextLayout& layout = *n.text_layout;
  const float scale = rt.scale > 0 ? rt.scale : 1;
  float x = n.placed[0] + n.content_inset[0];
  const float y = n.placed[1] + n.content_inset[1];
  if (!n.text->wrap) {
    const float right = n.placed[0] + n.placed[2] - n.content_inset[2];
    const float width = layout.width / scale;
    if (n.text->align == element::TextAlign::Centre)
      x = x + (right - x - width) / 2;
    else if (element::aligns_end(n.text->align))
      x = right - width;
  }
  if (n.input && n.input->single_line) {
    const auto scroll = rt.paint_state.line_scrolls.find(n.key_path);
    if (scroll != rt.paint_state.line_scrolls.end()) x -= scroll->second;
  }
  return a11y_text::lines(layout, displayed, {x, y}, scale);
}

namespace a11y_tree {

std::vector<Emitted> text_runs(const Core& rt, const WalkOutput& walk,
                               const std::vector<uint8_t>& changed, std::string_view label) {
  std::vector<std::vector<uint64_t>> children(walk.slots.size());
  for (const auto& [parent, child] : walk.children)
    if (changed[parent]) children[parent].push_back(child);
  std::vector<Emitted> out;
  std::vector<Emitted> subs;
  for (size_t s = 0; s < walk.slots.size(); ++s) {
    if (!changed[s]) continue;
    const Slot& slot = walk.slots[s];
    if (!slot.node) {
      emit_detail::emit_root(rt, slot, std::move(children[s]), label, out);
      continue;
    }
    const uint32_t i = *slot.node;
    const Node& n = rt.nodes[i];
    os::ax::Node node = a11y_node(rt, i, slot.role, slot.context);
    const auto list = rt.commit_state.virtual_lists.find(n.key_path);
    if (list != rt.commit_state.virtual_lists.end()) node.set_size = list->second.keys.size();
    if (!node.position_in_set)
      if (const auto row = emit_detail::virtual_row(rt, n)) node.position_in_set = *row;
    if (slot.set_size) node.set_size = *slot.set_size;
    subs.clear();
    emit_detail::add_text_runs(rt, i, subs, node, slot.hash);
    emit_detail::add_links(rt, i, subs, node, slot.hash);
    node.children.insert(node.children.end(), children[s].begin(), children[s].end());
    out.push_back({slot.id, std::move(node), slot.hash});
    for (Emitted& e : subs)
      out.push_back(std::move(e));
  }
  return out;
}

}  // namespace a11y_tree

}  // namespace quon::runtime::a11y
