// One pass over the node table in document order: exposure, parents, contexts, content hashes
// folded with subtree texts and children, the focus and the scroll containers.
#include "quon/runtime/a11y/walk.h"

#include <bit>
#include <cstring>

#include "quon/element/a11y_spec.h"
#include "quon/element/handlers.h"
#include "quon/runtime/a11y/node.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/commit/commit_state.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/input/input_state.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::a11y {
namespace walk_detail {

using a11y_tree::fx_combine;
using a11y_tree::hash_str;
using commit::NodeCold;

uint64_t bits(float v) {
  return std::bit_cast<uint32_t>(v);
}
uint64_t bits(double v) {
  return std::bit_cast<uint64_t>(v);
}

struct Hasher {
  uint64_t h = 0;
  void add(uint64_t v) { h = fx_combine(h, v); }
  void add(std::string_view s) { add(hash_str(s)); }
  void add(const std::optional<std::string>& s) {
    add(uint64_t(s.has_value()));
    if (s) add(std::string_view(*s));
  }
  template <class T>
  void add_opt(const std::optional<T>& v) {
    add(uint64_t(v.has_value()));
    if (v) add(uint64_t(*v));
  }
};

void add_extra(Hasher& h, const element::A11yExtra& e) {
  h.add(uint64_t(e.position.has_value()));
  if (e.position) h.add((uint64_t(e.position->first) << 32) | e.position->second);
  h.add(e.description);
  h.add(e.value);
  h.add(e.shortcut);
  h.add(e.active_descendant);
  h.add(uint64_t(e.range.has_value()));
  if (e.range) {
    h.add(bits(e.range->value));
    h.add(bits(e.range->min));
    h.add(bits(e.range->max));
    h.add(uint64_t(e.range->step.has_value()));
    if (e.range->step) h.add(bits(*e.range->step));
  }
  h.add(uint64_t(e.invalid) | uint64_t(e.read_only) << 1 | uint64_t(e.sort) << 2);
}

// Every input the node builder and the emission read for the node.
uint64_t content_hash(const Core& rt, uint32_t i, os::ax::Role role, const a11y_tree::Walk& ctx,
                      bool selection_group_above) {
  const Node& n = rt.nodes[i];
  const NodeCold& cold = NodeCold::of(n.cold);
  const element::A11ySpec* spec = cold.a11y_spec.get();
  Hasher h;
  h.add(n.role);
  h.add(uint64_t(role));
  h.add(n.key);
  h.add(cold.label);
  h.add(cold.tooltip);
  h.add(uint64_t(tooltip_candidate(rt, i)));
  if (spec) {
    h.add_opt(spec->level);
    h.add_opt(spec->expanded);
    h.add_opt(spec->toggled);
    h.add_opt(spec->live);
    h.add(uint64_t(spec->hidden) | uint64_t(spec->secret) << 1);
    if (spec->extra) add_extra(h, *spec->extra);
  }
  if (const auto d = a11y_active_descendant(rt, i)) h.add(rt.nodes[*d].id);
  const bool secret = is_secret(n);
  h.add(uint64_t(secret));
  if (n.text) {
    const TextSpec& t = *n.text;
    if (!secret) h.add(t.source_text());
    h.add(uint64_t(n.selectable) | uint64_t(bool(t.on_link)) << 1 |
          uint64_t(bool(t.on_link_secondary)) << 2 | uint64_t(t.concealed) << 3);
    for (const text::Link& l : t.links) {
      h.add(std::string_view(l.target));
      h.add(l.label);
      h.add(std::string_view(l.role));
      h.add((uint64_t(l.start) << 32) | l.end);
    }
  }
  h.add(uint64_t(reinterpret_cast<uintptr_t>(n.text_layout.get())));
  h.add(n.text_layout ? n.text_layout->serial : 0);
  h.add(uint64_t(n.elided.has_value()));
  if (n.elided) h.add((uint64_t(n.elided->first) << 32) | n.elided->second);
  if (n.input) {
    const edit::TextEdit& e = n.input->edit;
    if (!e.secure) h.add(std::string_view(e.text));
    h.add(uint64_t(e.preedit.has_value()));
    if (e.preedit) h.add(std::string_view(e.preedit->text));
    h.add(e.anchor);
    h.add(e.caret);
    h.add(std::string_view(n.input->placeholder));
    h.add(uint64_t(n.input->single_line) | uint64_t(input::focus::editable(*n.input)) << 8);
    const auto scroll = rt.paint_state.line_scrolls.find(n.key_path);
    h.add(scroll == rt.paint_state.line_scrolls.end() ? 0 : bits(scroll->second));
  }
  const Handlers* hs = n.handlers.get();
  const element::FocusSpec* f = n.focus_spec.get();
  h.add(uint64_t(hs && hs->on_press) | uint64_t(n.dismiss || (hs && hs->dismiss)) << 1 |
        uint64_t(hs && hs->on_secondary_press) << 2 | uint64_t(f && f->on_step) << 3);
  h.add(uint64_t(f && f->is_default) | uint64_t(f && f->selected) << 1 |
        uint64_t(selection_group_above) << 2 | uint64_t(f && f->focusable) << 3);
  h.add(uint64_t(n.disabled) | uint64_t(paint::in_modal_scope(rt, i)) << 8 |
        uint64_t(input::focus::is_focusable(rt, i)) << 9 |
        uint64_t(bool(rt.paint_state.modal_node)) << 10);
  std::array<float, 2> offset{};
  if (const auto drawn = drawn_scroll(rt, i)) {
    const scroll::ScrollState& s = rt.scroll_stage.scrolls.at(n.id);
    h.add(bits(s.offset_x));
    h.add(bits(s.offset_y));
    h.add(bits(s.max_x));
    h.add(bits(s.max_y));
    h.add(bits((*drawn)[0]));
    h.add(bits((*drawn)[1]));
    offset = *drawn;
  }
  for (int k = 0; k < 4; ++k) {
    const float o = k < 2 ? offset[k] : 0.0f;
    h.add(bits(round32(double(n.placed[k] + o))));
  }
  h.add(uint64_t(ctx.inside_scroll));
  h.add(bits(rt.scale));
  h.add(n.layout_slot);
  h.add(uint64_t(n.visual && (n.visual->pixels || n.visual->shape)));
  return h.h;
}

}  // namespace walk_detail

namespace a11y_tree {

WalkOutput walk_nodes(const Core& rt) {
  using walk_detail::content_hash;
  const uint32_t count = uint32_t(rt.nodes.size());
  WalkOutput out;
  out.slots.reserve(count / 2 + 2);

  std::optional<uint32_t> focused;
  if (const auto& path = rt.input_state.focus)
    for (uint32_t i = 0; i < count; ++i)
      if (rt.nodes[i].key_path == *path) {
        focused = i;
        break;
      }

  // Subtree text hashes, last to first.
  std::vector<uint64_t> texts(count, 0);
  for (uint32_t j = count; j-- > 0;) {
    const Node& n = rt.nodes[j];
    const commit::NodeCold& cold = commit::NodeCold::of(n.cold);
    uint64_t own = 0;
    if (!is_hidden(n) && n.opacity > 0.01f && !is_secret(n)) {
      if (cold.label)
        own = hash_str(*cold.label);
      else if (n.text && !n.input)
        own = hash_str(n.text->source_text());
    }
    texts[j] = fx_combine(texts[j], own);
    if (n.parent) texts[*n.parent] = fx_combine(texts[*n.parent], texts[j]);
  }

  const bool modal = rt.paint_state.modal_node.has_value();
  std::vector<uint8_t> modal_ancestor;
  if (modal) {
    modal_ancestor.assign(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
      if (!paint::in_modal_scope(rt, i)) continue;
      for (std::optional<uint32_t> a = rt.nodes[i].parent; a && !modal_ancestor[*a];
           a = rt.nodes[*a].parent)
        modal_ancestor[*a] = 1;
    }
  }

  out.slots.push_back(Slot{std::nullopt, std::nullopt, Walk{}, kRootId, 0, os::ax::Role::Window});
  std::vector<Walk> walks(count);
  // Whether some ancestor's focus part is a selection group.
  std::vector<uint8_t> group_above(count, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const Node& n = rt.nodes[i];
    Walk ctx;
    if (n.parent) {
      const uint32_t p = *n.parent;
      ctx = walks[p];
      if (const auto drawn = drawn_scroll(rt, p)) {
        ctx.offset = {ctx.offset[0] + (*drawn)[0], ctx.offset[1] + (*drawn)[1]};
        ctx.inside_scroll = true;
      }
      const Node& pn = rt.nodes[p];
      group_above[i] = group_above[p] || (pn.focus_spec && pn.focus_spec->selection_group) ? 1 : 0;
    }
    const bool leaving = [&] { return rt.scene.leaving(n.id, n.scene_slot); }();
    if (ctx.skip || n.moved_out || is_hidden(n) || n.opacity <= 0.01f || leaving ||
        !rt.scene.contains(n.id) ||
        (modal && !paint::in_modal_scope(rt, i) && !modal_ancestor[i])) {
      ctx.skip = true;
      walks[i] = ctx;
      continue;
    }
    const std::optional<os::ax::Role> role = a11y_role(rt, i);
    if (!role) {
      walks[i] = ctx;
      continue;
    }
    uint64_t hash = content_hash(rt, i, *role, ctx, group_above[i] != 0);
    hash = fx_combine(hash, texts[i]);
    if (n.parent) {
      const Node& pn = rt.nodes[*n.parent];
      const auto list = rt.commit_state.virtual_lists.find(pn.key_path);
      if (list != rt.commit_state.virtual_lists.end() && n.key)
        if (const auto row = list->second.index_of(*n.key)) hash = fx_combine(hash, *row + 1);
    }
    if (drawn_scroll(rt, i)) out.scroll_containers.push_back({i, ctx});
    const commit::NodeCold& cold = commit::NodeCold::of(n.cold);
    if (cold.a11y_spec && cold.a11y_spec->extra && cold.a11y_spec->extra->position)
      out.slots[ctx.slot].set_size = cold.a11y_spec->extra->position->second;
    const uint64_t id = node_id(n.id);
    out.children.emplace_back(ctx.slot, id);
    if (focused && *focused == i) {
      out.focus = id;
      const auto link = rt.input_state.focused_link;
      if (link && n.text && n.text->links.size() > *link) out.focus = link_id(n.id, *link);
    }
    const uint32_t slot = uint32_t(out.slots.size());
    out.slots.push_back(Slot{i, std::nullopt, Walk{ctx.slot, ctx.offset, false, ctx.inside_scroll},
                             id, hash, *role});
    walks[i] = Walk{slot, ctx.offset, false, ctx.inside_scroll};
  }

  // The root: tooltip, title, window size and scale.
  walk_detail::Hasher root;
  if (const auto& tip = rt.paint_state.help.shown) {
    root.add(std::string_view(tip->text));
    root.add(walk_detail::bits(tip->x) << 32 | walk_detail::bits(tip->y));
    root.add(walk_detail::bits(tip->size[0]) << 32 | walk_detail::bits(tip->size[1]));
  }
  if (const auto& title = rt.host_state.title.text) root.add(std::string_view(*title));
  root.add(walk_detail::bits(rt.viewport[0]) << 32 | walk_detail::bits(rt.viewport[1]));
  root.add(walk_detail::bits(rt.scale));
  out.slots[0].hash = fx_combine(out.slots[0].hash, root.h);

  std::vector<uint64_t> folded(out.slots.size(), 0);
  for (const auto& [parent, child] : out.children)
    folded[parent] = fx_combine(folded[parent], child);
  for (size_t s = 0; s < out.slots.size(); ++s) {
    Slot& slot = out.slots[s];
    const uint64_t w = slot.set_size ? uint64_t(*slot.set_size) + 1 : 0;
    slot.hash = fx_combine(fx_combine(slot.hash, folded[s]), w);
  }
  return out;
}

}  // namespace a11y_tree

std::vector<uint8_t> node_changed_flags(const std::vector<a11y_tree::Slot>& slots,
                                        const a11y_tree::SentMap& sent, bool full_tree) {
  std::vector<uint8_t> flags(slots.size(), 0);
  for (size_t s = 0; s < slots.size(); ++s) {
    if (full_tree || sent.empty()) {
      flags[s] = 1;
      continue;
    }
    const auto it = sent.find(slots[s].id);
    flags[s] = it == sent.end() || it->second.hash != slots[s].hash ? 1 : 0;
  }
  return flags;
}

}  // namespace quon::runtime::a11y
