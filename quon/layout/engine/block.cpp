// The block algorithm: children stacked vertically, widths filled, margins collapsed.
#include <algorithm>
#include <vector>

#include "quon/layout/engine/absolute.h"
#include "quon/layout/engine/algorithms.h"
#include "quon/layout/engine/content_limits.h"
#include "quon/layout/engine/resolve.h"

namespace quon::layout::engine {
namespace {

using detail::OptF;

struct BlockItem {
  NodeId node = 0;
  Style style;
  detail::SizeStyles sizes;
  Rect<OptF> margin;  // nullopt for auto
  float pb_w = 0;     // horizontal padding + border: the least border-box width
  bool bfc_root = false;
};

bool starts_bfc(const Style& s) {
  return s.display != Display::Block || s.overflow_x != Overflow::Visible ||
         s.overflow_y != Overflow::Visible || s.position == Position::Absolute;
}

// Sizes and margins of a child against the containing block's width (unknown until the
// node's own width is) and the node's definite inner height.
void resolve_item(LayoutTree& tree, BlockItem& it, OptF cb_width, OptF inner_h_basis) {
  auto cpb = detail::resolve_padding_border(it.style, cb_width);
  it.sizes = detail::resolve_size_styles(it.style, {cb_width, inner_h_basis}, cpb);
  detail::resolve_content_widths(tree, it.node, it.style, {cb_width, inner_h_basis}, it.sizes);
  it.pb_w = cpb.horizontal();
  it.margin = {detail::resolve(it.style.margin.left, cb_width),
               detail::resolve(it.style.margin.right, cb_width),
               detail::resolve(it.style.margin.top, cb_width),
               detail::resolve(it.style.margin.bottom, cb_width)};
  if (!it.style.margin.left.is_auto() && !it.margin.left) it.margin.left = 0.0f;
  if (!it.style.margin.right.is_auto() && !it.margin.right) it.margin.right = 0.0f;
  if (!it.margin.top) it.margin.top = 0.0f;
  if (!it.margin.bottom) it.margin.bottom = 0.0f;
}

struct BlockChildren {
  std::vector<BlockItem> in_flow;
  // Children placed absolutely, with the number of in-flow children before each (their
  // static position follows those).
  std::vector<std::pair<NodeId, size_t>> absolute;
};

BlockChildren collect_children(LayoutTree& tree, NodeId node, OptF inner_w_guess,
                               OptF inner_h_basis) {
  BlockChildren c;
  uint32_t n = tree.child_count(node);
  for (uint32_t i = 0; i < n; ++i) {
    NodeId child = tree.child(node, i);
    BlockItem it;
    it.node = child;
    it.style = tree.style(child);
    if (it.style.display == Display::None) continue;
    if (it.style.position == Position::Absolute) {
      c.absolute.emplace_back(child, c.in_flow.size());
      continue;
    }
    resolve_item(tree, it, inner_w_guess, inner_h_basis);
    it.bfc_root = starts_bfc(it.style);
    c.in_flow.push_back(std::move(it));
  }
  return c;
}

// Shrink to fit: the widest child's max-content contribution, within the room but never
// below the widest min-content one.
float shrink_to_fit_width(LayoutTree& tree, const std::vector<BlockItem>& items,
                          AvailableSpace room) {
  float widest_max = 0, widest_min = 0;
  for (const auto& it : items) {
    float mx = it.margin.left.value_or(0) + it.margin.right.value_or(0);
    auto contribution = [&](AvailableSpace probe) {
      float w;
      if (it.sizes.size.width) {
        w = *it.sizes.size.width;
      } else {
        OptSize known{std::nullopt, it.sizes.size.height};
        w = detail::measure_child_size(tree, it.node, known, {std::nullopt, std::nullopt},
                                       {probe, AvailableSpace::max_content()},
                                       SizingMode::InherentSize, AbsoluteAxis::Horizontal);
      }
      return std::max(detail::clamp_opt(w, it.sizes.min.width, it.sizes.max.width), it.pb_w) + mx;
    };
    if (room.kind != AvailableSpace::Kind::MinContent)
      widest_max = std::max(widest_max, contribution(AvailableSpace::max_content()));
    if (room.kind != AvailableSpace::Kind::MaxContent)
      widest_min = std::max(widest_min, contribution(AvailableSpace::min_content()));
  }
  return room.kind == AvailableSpace::Kind::MaxContent ? widest_max
         : room.kind == AvailableSpace::Kind::MinContent
             ? widest_min
             : std::min(widest_max, std::max(widest_min, room.value));
}

// Where the stacked children end and which margins escape through the node's edges.
struct Stacking {
  float y = 0;
  CollapsibleMargin first_set{}, active{};
  bool all_collapse_through = true;
  OptF first_baseline;          // blocks pass on a child's real baseline, never a synthesized one
  std::vector<float> static_y;  // per in-flow child, and after the last
  detail::AbsoluteBoxes absolutes;
};

// Lays the in-flow children out one below the other, collapsing adjoining margins.
Stacking stack_children(LayoutTree& tree, std::vector<BlockItem>& items, const Rect<float>& inset,
                        float inner_w, OptF inner_h, OptSize child_parent, const LayoutInput& in,
                        bool collapse_start) {
  Stacking st;
  st.y = inset.top;
  bool collapsing_with_first = true;
  float y_for_absolute = inset.top;
  bool perform = in.run_mode == RunMode::PerformLayout;
  st.static_y.assign(items.size() + 1, 0.0f);
  size_t item_index = 0;
  for (auto& it : items) {
    st.static_y[item_index++] = y_for_absolute;
    float mx_non_auto = it.margin.left.value_or(0) + it.margin.right.value_or(0);
    OptSize known = it.sizes.size;
    if (!known.width) {
      if (it.style.size.width.kind == Dimension::Kind::MaxContent) {
        known.width = detail::measure_child_size(
            tree, it.node, {std::nullopt, it.sizes.size.height}, child_parent,
            {AvailableSpace::max_content(), AvailableSpace::max_content()},
            SizingMode::InherentSize, AbsoluteAxis::Horizontal);
      } else {
        known.width = inner_w - mx_non_auto;
      }
      known.width = detail::clamp_opt(*known.width, it.sizes.min.width, it.sizes.max.width);
    }
    known = detail::apply_aspect_ratio(known, it.style.aspect_ratio);
    // A styled size is still held by the child's min and max sizes.
    known.width = detail::clamp_opt(known.width, it.sizes.min.width, it.sizes.max.width);
    known.height = detail::clamp_opt(known.height, it.sizes.min.height, it.sizes.max.height);
    bool content_height = detail::hold_height_by_content_limits(
        tree, it.node, it.style, known, child_parent, AvailableSpace::definite(inner_w), it.sizes);
    LayoutInput ci;
    ci.known_dimensions = known;
    ci.height_indefinite = content_height;
    ci.parent_size = child_parent;
    ci.available_space = {AvailableSpace::definite(inner_w),
                          inner_h ? AvailableSpace::definite(*inner_h) : in.available_space.height};
    ci.sizing_mode = SizingMode::InherentSize;
    ci.run_mode = RunMode::PerformLayout;
    ci.collapsible_top = !it.bfc_root;
    ci.collapsible_bottom = !it.bfc_root;
    LayoutOutput co = tree.compute_child_layout(it.node, ci);

    CollapsibleMargin top = it.bfc_root
                                ? CollapsibleMargin::from(*it.margin.top)
                                : co.top_margin.collapse(CollapsibleMargin::from(*it.margin.top));
    CollapsibleMargin bottom =
        it.bfc_root ? CollapsibleMargin::from(*it.margin.bottom)
                    : co.bottom_margin.collapse(CollapsibleMargin::from(*it.margin.bottom));
    bool through = co.margins_can_collapse_through && !it.bfc_root;
    if (!through) st.all_collapse_through = false;

    float free_x = std::max(0.0f, inner_w - co.size.width - mx_non_auto);
    int autos = int(!it.margin.left) + int(!it.margin.right);
    float auto_share = autos ? free_x / float(autos) : 0.0f;
    float ml = it.margin.left.value_or(auto_share);

    float y_margin =
        (collapsing_with_first && collapse_start) ? 0.0f : st.active.collapse(top).resolve();

    if (perform) {
      Point<float> rel =
          detail::relative_offset(it.style.inset, it.style.position, OptSize{inner_w, inner_h});
      Layout lay;
      lay.size = co.size;
      lay.location = {inset.left + ml + rel.x, st.y + y_margin + rel.y};
      lay.content_inset = detail::content_inset_of(it.style, inner_w);
      tree.set_layout(it.node, lay);
      st.absolutes.adopt(lay.location, co.absolute_descendants);
      if (!st.first_baseline && co.first_baselines.y)
        st.first_baseline = lay.location.y + *co.first_baselines.y;
    }

    if (collapsing_with_first) {
      if (through) {
        st.first_set = st.first_set.collapse(top).collapse(bottom);
      } else {
        st.first_set = st.first_set.collapse(top);
        collapsing_with_first = false;
      }
    }
    if (through) {
      st.active = st.active.collapse(top).collapse(bottom);
      y_for_absolute = st.y + co.size.height + y_margin;
    } else {
      st.y += co.size.height + y_margin;
      st.active = bottom;
      y_for_absolute = st.y + st.active.resolve();
    }
  }
  st.static_y[items.size()] = y_for_absolute;
  return st;
}

// Hidden children get their zero layouts; absolutely placed ones are laid out against the
// node's padding box from their static positions.
void lay_out_out_of_flow(LayoutTree& tree, NodeId node, const Style& style, const LayoutInput& in,
                         const BlockChildren& children, Stacking& st, float left, float inner_w,
                         LayoutOutput& out) {
  uint32_t n = tree.child_count(node);
  for (uint32_t i = 0; i < n; ++i) {
    NodeId child = tree.child(node, i);
    if (tree.display(child) != Display::None) continue;
    LayoutInput hidden;
    hidden.run_mode = RunMode::HiddenLayout;
    tree.compute_child_layout(child, hidden);
  }
  for (auto [child, before] : children.absolute) {
    StaticPosition sp;
    sp.origin = {left, st.static_y[before]};
    sp.size = {inner_w, 0};
    st.absolutes.add_child(child, sp);
  }
  float unused_right = 0, unused_bottom = 0;
  st.absolutes.finish(tree, style, out.size, in.parent_size.width,
                      style.position != Position::Static, out, unused_right, unused_bottom);
}

}  // namespace

LayoutOutput compute_block_layout(LayoutTree& tree, NodeId node, const LayoutInput& in) {
  Style style = tree.style(node);
  detail::OpenedNode opened = detail::open_node(style, in);
  const detail::SizeStyles& sizes = opened.sizes;
  Rect<float> inset = detail::content_inset_of(style, in.parent_size.width);
  float inset_w = inset.left + inset.right, inset_h = inset.top + inset.bottom;

  OptSize node_size = detail::or_(in.known_dimensions, detail::or_(opened.pinned, opened.styled));
  node_size = detail::apply_aspect_ratio(node_size, style.aspect_ratio);
  // Widths are definite once known; a known height may be only a content size.
  Size<bool> definite{node_size.width.has_value(),
                      (in.known_dimensions.height && !in.height_indefinite) ||
                          (!in.known_dimensions.height && node_size.height.has_value())};
  if (node_size.width) node_size.width = std::max(*node_size.width, inset_w);
  if (node_size.height) node_size.height = std::max(*node_size.height, inset_h);
  if (in.run_mode == RunMode::ComputeSize && node_size.width && node_size.height)
    return LayoutOutput::from_size({*node_size.width, *node_size.height});

  OptF inner_w_guess = definite.width ? detail::sub(node_size.width, inset_w) : std::nullopt;
  OptF inner_h_basis = definite.height ? detail::sub(node_size.height, inset_h) : std::nullopt;
  BlockChildren children = collect_children(tree, node, inner_w_guess, inner_h_basis);
  std::vector<BlockItem>& items = children.in_flow;

  // Width: known, or the widest child's contribution.
  float outer_w;
  if (node_size.width) {
    outer_w = *node_size.width;
  } else {
    Rect<float> own_margin = detail::resolve_margin(style, in.parent_size.width);
    AvailableSpace room = detail::sub(
        detail::sub(in.available_space.width, own_margin.left + own_margin.right), inset_w);
    outer_w = shrink_to_fit_width(tree, items, room) + inset_w;
    outer_w = std::max(detail::clamp_opt(outer_w, sizes.min.width, sizes.max.width), inset_w);
  }
  float inner_w = std::max(outer_w - inset_w, 0.0f);
  if (!inner_w_guess)
    for (auto& it : items)
      resolve_item(tree, it, inner_w, inner_h_basis);  // percentages of the width now known
  OptF inner_h = detail::sub(node_size.height, inset_h);

  bool is_scroll = detail::is_scroll_container(style.overflow_x) ||
                   detail::is_scroll_container(style.overflow_y);
  bool collapse_start =
      in.collapsible_top && !is_scroll && style.position != Position::Absolute && inset.top == 0;
  bool collapse_end = in.collapsible_bottom && !is_scroll && style.position != Position::Absolute &&
                      inset.bottom == 0 && style.size.height.kind == Dimension::Kind::Auto;

  Stacking st = stack_children(tree, items, inset, inner_w, inner_h, {inner_w, inner_h_basis}, in,
                               collapse_start);
  float bottom_margin_offset = collapse_end ? 0.0f : st.active.resolve();
  float content_h = std::max(0.0f, st.y + inset.bottom + bottom_margin_offset);

  float outer_h = node_size.height.value_or(
      std::max(detail::clamp_opt(content_h, sizes.min.height, sizes.max.height), inset_h));

  LayoutOutput out = LayoutOutput::from_size({outer_w, outer_h});
  out.content_right = outer_w;
  out.content_bottom = content_h;
  out.top_margin = collapse_start ? st.first_set : CollapsibleMargin{};
  out.bottom_margin = collapse_end ? st.active : CollapsibleMargin{};
  bool can_through = !is_scroll && inset_h == 0 && st.all_collapse_through &&
                     style.display == Display::Block &&
                     (!node_size.height || *node_size.height == 0) &&
                     sizes.min.height.value_or(0) <= 0 && outer_h == 0;
  out.margins_can_collapse_through = can_through;
  out.first_baselines.y = st.first_baseline;
  if (in.run_mode != RunMode::PerformLayout) return out;

  lay_out_out_of_flow(tree, node, style, in, children, st, inset.left, inner_w, out);
  return out;
}

}  // namespace quon::layout::engine
