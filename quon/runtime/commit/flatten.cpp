// The flatten walk, key path interning with takeover, and the id index of the new list.
#include "quon/runtime/commit/flatten.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <type_traits>

#include "base/fatal.h"
#include "quon/element/memo.h"
#include "quon/element/visual.h"
#include "quon/media/pixels.h"
#include "quon/runtime/commit/memo_reuse.h"
#include "quon/runtime/commit/moved_out.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/commit/text_layout.h"
#include "quon/text/text_hash.h"

namespace quon::runtime::commit::flatten {

namespace {

// Covers everything the text measure reads beside the identity. A concealed text's key is 0:
// its identity must not leave the text part, so it is measured again at every commit.
uint64_t text_measure_key(const TextSpec& t) {
  if (t.concealed) return 0;
  const uint64_t flags = uint64_t(t.wrap) | uint64_t(t.truncate) << 1 |
                         uint64_t(t.truncate_fade) << 2 | uint64_t(uint8_t(t.align)) << 3 |
                         uint64_t(t.input_secure) << 11 | uint64_t(t.max_lines) << 16;
  uint64_t key = t.hash_cache.hash ^ (flags + 1) * 0x9E3779B97F4A7C15ull;
  // Blocks indent their paragraphs' lines.
  for (const edit::Block& b : t.blocks)
    key = (key ^ (uint64_t(b.kind) | uint64_t(b.level) << 8)) * 0x100000001B3ull;
  return key;
}

// Live text is refreshed between commits into one plain line.
void check_live(const TextSpec& t, bool input) {
  if (!t.live) return;
  if (input || t.concealed || t.wrap || t.truncate || !t.spans.empty() || t.reveal >= 0)
    base::fatal("live_text requires plain single-line text; use truncate_fade for overflow");
}

// Caches the text's identity for the pixel scale, so that measuring and laying it out do not
// hash it again; a concealed text caches none. The part is made unique before it is written.
void cache_identity(Rc<TextSpec>& text, float scale) {
  const TextSpec& t = *text;
  if (t.concealed) {
    if (t.hash_cache.present != 0 || t.hash_cache.hash != 0) text.make_mut().hash_cache = {};
    return;
  }
  if (commit::text_layout::cached_identity(t, scale)) return;
  TextSpec& own = text.make_mut();
  own.hash_cache = {.present = 1,
                    .width = scale,
                    .hash = text::hash::text_identity(own.content, own.spans, own.font, scale,
                                                      own.input_secure, {})};
}

constexpr size_t kPathSpare = 128;
// How many siblings ahead a memoised child's recorded span is asked for.
constexpr size_t kSpanLookahead = 2;
constexpr size_t kMinTable = 32;

bool can_take_over(const Node& n, std::string_view path) {
  return !path.empty() && n.key_path == path && !n.moved_out && !n.input &&
         !(n.focus_spec && n.focus_spec->name);
}

std::pair<std::string, NodeId> take(State& state, size_t old_index, uint32_t index) {
  Node& n = state.old_at(old_index);
  std::string path = std::move(n.key_path);
  n.key_path.clear();
  state.matches.emplace_back(uint32_t(old_index), index);
  state.cursor = old_index + 1;
  return {std::move(path), n.id};
}

// The curve pair of the first record keyed like the anchor, else the parent's.
Rc<std::pair<quon::motion::Anim, quon::motion::Anim>> resolve_anims(
    const std::optional<AnchorSpec>& anchor, std::optional<uint32_t> parent,
    std::span<const Node> out) {
  if (anchor && !out.empty()) {
    for (const Node& n : out) {
      if (n.key != anchor->key) continue;
      if (n.anims) return n.anims;
      break;
    }
  }
  if (parent) return out[*parent].anims;
  return {};
}

template <class T>
T take_or_copy(T& v) {
  return std::move(v);
}
template <class T>
T take_or_copy(const T& v) {
  return v;
}

// The element's rare parts, and the trace namespace inherited from the parent.
template <class E>
Rc<NodeCold> gather_cold(E& el, const NodeCold& parent, AspectFromPixels aspect) {
  // Most elements set none of the rare parts: the record would only be built to be found
  // all default.
  if (aspect == AspectFromPixels{} && !el.label_ && !el.tooltip_ && !el.anchor_spec &&
      !el.transition_ && !el.loop_ && !el.growth_ && !el.trace_label_ && !parent.trace_namespace &&
      !el.tooltip_flag && el.growth_row.kind == 2 && el.scroll_viewport == 2 &&
      el.scroll_axes == element::ScrollAxes::Vertical && el.edge_fade_ == 0 && el.paint_mode == 2 &&
      !el.material && el.live.empty() && !el.a11y)
    return {};
  NodeCold c;
  c.a11y_spec = el.a11y;
  c.aspect_from_pixels = aspect;
  c.label = take_or_copy(el.label_);
  c.tooltip = take_or_copy(el.tooltip_);
  c.anchor = el.anchor_spec;
  if (el.transition_) c.transition = *el.transition_;
  if (el.loop_) c.looping = *el.loop_;
  if (el.growth_) c.growth = *el.growth_;
  c.trace_name = el.trace_label_;
  c.trace_namespace = parent.trace_namespace;
  c.a11y_flag = el.tooltip_flag ? 1 : 0;
  c.growth_row = {el.growth_row.kind, el.growth_row.params};
  c.scroll_viewport = el.scroll_viewport;
  c.scroll_mode = el.scroll_axes;
  c.edge_fade = el.edge_fade_;
  c.reveal_margin = el.reveal_margin_;
  c.scroll_anchor = el.scroll_anchor_;
  c.paint_mode = el.paint_mode;
  c.material = el.material;
  c.bindings.reserve(el.live.size());
  for (const live::Binding& b : el.live) {
    LiveBinding& bound = c.bindings.emplace_back();
    bound.bound = b;
    bound.kind = b.kind;
  }
  if (c.all_default()) return {};
  return Rc<NodeCold>::make(std::move(c));
}

// The inline style keeps the flex direction in the low two bits of `flow`.
bool lays_out_in_row(const layout::CompactStyle& style) {
  const auto dir =
      style.cold ? style.cold->flex_direction : layout::engine::FlexDirection(style.flow & 0x03);
  return dir == layout::engine::FlexDirection::Row ||
         dir == layout::engine::FlexDirection::RowReverse;
}

// An element showing pixels with exactly one automatic side takes the other from the pixels'
// proportions; without pixels yet it is flagged with ratio 0 and keeps its style.
AspectFromPixels pixel_aspect(const VisualCold* visual, layout::CompactStyle& style) {
  if (!visual || !visual->pixels) return {};
  using Kind = layout::engine::Dimension::Kind;
  const layout::engine::Style s = style.engine_style();
  const bool auto_w = s.size.width.kind == Kind::Auto, auto_h = s.size.height.kind == Kind::Auto;
  if (s.aspect_ratio || auto_w == auto_h) return {};
  const float ratio = pixel_ratio(*visual->pixels);
  if (ratio > 0) style.set_aspect_ratio(ratio);
  return {.flag = 1, .ratio = ratio};
}

// A child of a horizontally scrolling viewport is as wide as its content; the only child fills
// at least the viewport. With `align` (the viewport scrolls both ways) it keeps its own height.
void fill_child_width(layout::CompactStyle& style, bool several, bool align) {
  using layout::engine::Dimension;
  style.modify_cold([&](layout::engine::Style& s) {
    const bool full = s.size.width == Dimension::percent(1);
    if (s.size.width.kind == Dimension::Kind::Auto || full) {
      s.size.width = Dimension::max_content();
      if ((full || !several) && s.min_size.width.kind == Dimension::Kind::Auto)
        s.min_size.width = Dimension::percent(1);
    }
    s.flex_shrink = 0;
    if (align && !s.align_self)
      s.align_self = layout::engine::Alignment{layout::engine::Align::Start};
  });
}

void force_row(layout::CompactStyle& style) {
  if (lays_out_in_row(style)) return;
  style.modify_cold(
      [](layout::engine::Style& s) { s.flex_direction = layout::engine::FlexDirection::Row; });
}

template <class E>
Result walk(E&& el, const Down& down, Out& out, State& state) {
  constexpr bool kBorrowed = std::is_const_v<std::remove_reference_t<E>>;
  const size_t entry = state.path.size();
  push_segment(state.path, el.key_, down.sibling);
  const uint32_t index = uint32_t(out.size());
  const std::optional<memo_reuse::Inputs> memo_inputs =
      el.memo_built ? std::optional(memo_reuse::inputs_of(down, out)) : std::nullopt;
  // The content of a horizontally scrolling viewport is styled by it, so it is walked anew.
  const bool plain = down.scroll_content == kNoScrollContent;
  if (memo_inputs && state.flat_spans && plain) {
    if (const std::optional<SlotId> slot =
            memo_reuse::try_reuse(el, down, *memo_inputs, out, state)) {
      state.path.resize(entry);
      return {.slot = *slot, .changed = false};
    }
  }
  const bool records_memo = plain && memo_inputs && memo_reuse::same_element(el, el.memo_built->el);

  // Built in its place: a record is large, and no other record is added before its children.
  Node& node = out.emplace_back();
  std::tie(node.key_path, node.id) = intern_path(state.path, index, state);
  // A record taken over names the slot it had, which the store checks before using.
  const bool taken = !state.matches.empty() && state.matches.back().second == index;
  const SlotId slot_hint = taken ? state.old_at(state.matches.back().first).layout_slot : kNoSlot;
  if (taken) node.scene_slot = state.old_at(state.matches.back().first).scene_slot;
  node.parent = down.parent;
  node.key = take_or_copy(el.key_);
  node.role = el.role;
  node.spring = el.spring_ ? *el.spring_ : down.spring;
  if (el.anchor_spec)
    node.layout_kind = down.layout_kind == 2 || el.growth_kind ? 0 : down.layout_kind;
  else
    node.layout_kind = down.layout_kind == 1 && el.growth_kind ? 2 : down.layout_kind;
  node.zoom = el.zoom_;
  node.sticky = el.sticky_edge <= 2
                    ? scroll::sticky::Spec::make(el.sticky_edge, el.sticky_offset, el.sticky_far)
                    : scroll::sticky::Spec{};
  node.time_scale = el.time_scale_;
  node.width_leads = el.width_leads;
  node.growth_flag_a = el.growth_row_a;
  node.growth_flag_b = el.growth_row_b;
  node.quiet_enter = el.quiet_enter;
  node.selectable = el.selectable;
  node.hit_target = el.hit_target;
  node.titlebar_drag = el.titlebar_drag;
  node.raised = el.overlay != 0;
  node.paint_mark = el.paint_mark;
  node.dims_children = el.fade_group;
  node.cache_root = el.layer_cached;
  node.ride_trailing = el.ride_trailing;
  node.fill = el.fill;
  node.border_color = el.border_color;
  node.hover_fill = el.hover_fill;
  node.radii = el.radii;
  node.border_width = el.border_width;
  node.opacity = el.opacity;
  node.visual = el.visual;
  node.text = take_or_copy(el.text);
  if (node.text) {
    check_live(*node.text, el.input != nullptr);
    cache_identity(node.text, down.scale);
  }
  if (el.input) node.input = *el.input;
  node.focus_spec = el.focus;
  node.handlers = el.handlers;
  const NodeCold* parent_cold = &NodeCold::defaults();
  bool parent_grows = false;
  if (down.parent) {
    const Node& p = out[*down.parent];
    node.disabled = p.disabled;
    node.no_motion = p.no_motion;
    parent_cold = &NodeCold::of(p.cold);
    parent_grows = parent_cold->growth.has_value();
  }
  if (el.disabled) node.disabled = 1;
  if (el.no_motion) node.no_motion = 1;
  node.anims = resolve_anims(el.anchor_spec, down.parent, out.first(index));
  layout::CompactStyle style = take_or_copy(el.style);
  if (!plain) fill_child_width(style, down.scroll_content == kSeveralScrollContent, down.align);
  node.cold = gather_cold(el, *parent_cold, pixel_aspect(el.visual.get(), style));
  // Aspect-fit keeps the style as given; layout fits it to what the parent offers.
  if (el.fit_ratio > 0) NodeCold::unshare(node.cold).fit = Fit{el.fit_ratio, style};
  const size_t children =
      el.children_.size() + (el.memo_shared ? el.memo_shared->children.size() : 0);
  uint8_t scroll_content = kNoScrollContent;
  bool align = false;
  if (el.scroll_viewport != 2 && el.scroll_axes != element::ScrollAxes::Vertical) {
    scroll_content = children == 1 ? kOnlyScrollContent : kSeveralScrollContent;
    if (children == 1 || el.scroll_axes == element::ScrollAxes::Horizontal) force_row(style);
    align = el.scroll_axes != element::ScrollAxes::Horizontal;
  }
  const bool row = lays_out_in_row(style);

  Down child{.parent = index,
             .sibling = 0,
             .layout_kind = out[index].layout_kind == 0 && parent_grows
                                ? uint8_t(1 + (el.growth_kind ? 1 : 0))
                                : out[index].layout_kind,
             .row_parent = row,
             .spring = out[index].spring,
             .scale = down.scale,
             .scroll_content = scroll_content,
             .align = align};
  Result result{.slot = 0, .changed = false};
  const size_t mark = state.store ? state.store->pending.size() : 0;
  auto add = [&](Result r) {
    result.changed |= r.changed;
    if (state.store) state.store->pending.push_back(r.slot);
    ++child.sibling;
  };
  if (el.memo_shared) {
    for (const El& c : el.memo_shared->children)
      add(flatten_el_ref(c, child, out, state));
  }
  for (size_t k = 0; k < el.children_.size(); ++k) {
    if (state.flat_spans && k + kSpanLookahead < el.children_.size())
      memo_reuse::prefetch_span(el.children_[k + kSpanLookahead], state);
    auto& c = el.children_[k];
    if constexpr (kBorrowed) {
      add(flatten_el_ref(c, child, out, state));
    } else {
      // Walked where it lies: its parts move into the records, the rest goes with the root.
      add(walk(c, child, out, state));
    }
  }
  state.path.resize(entry);
  if (records_memo)
    memo_reuse::record(state, el.memo_built->id, index, uint32_t(out.size()) - index, *memo_inputs);
  if (!state.store) {
    result.changed = true;
    return result;
  }
  // A childless node with a text part is sized by its text; its key covers everything the
  // text measure reads, so that a changed font or wrap setting measures again.
  const Node& n = out[index];
  const bool text_leaf = children == 0 && n.text;
  const uint64_t text_key = text_leaf ? text_measure_key(*n.text) : 0;
  if (el.fit_ratio > 0) style = fit_style(style, down.row_parent);
  std::tie(result.slot, result.changed) =
      state.store->set_style(n.id, index, std::move(style), text_leaf, text_key,
                             text_leaf && n.text->concealed, mark, result.changed, slot_hint);
  out[index].layout_slot = result.slot;
  return result;
}

}  // namespace

void push_segment(std::string& buf, const std::optional<std::string>& key, uint32_t index) {
  if (!buf.empty()) buf.push_back('/');
  if (key) {
    buf.append(*key);
  } else if (index < 10) {
    buf.push_back('#');
    buf.push_back(char('0' + index));
  } else {
    fmt::format_to(std::back_inserter(buf), "#{}", index);
  }
}

std::string node_path(std::string_view parent, const std::optional<std::string>& key,
                      uint32_t index) {
  std::string path(parent);
  push_segment(path, key, index);
  return path;
}

std::pair<std::string, NodeId> intern_path(std::string_view path, uint32_t index, State& state) {
  if (state.take_over && state.cursor < state.old_size() &&
      can_take_over(state.old_at(state.cursor), path))
    return take(state, state.cursor, index);
  const auto found = state.ids->path_ids.find(path);
  if (found != state.ids->path_ids.end()) {
    if (state.take_over && state.id_index) {
      const auto at = state.id_index->find(found->second);
      if (at != state.id_index->end() && at->second < state.old_size()) {
        const Node& n = state.old_at(at->second);
        if (n.id == found->second && can_take_over(n, path)) return take(state, at->second, index);
      }
    }
    return {std::string(path), found->second};
  }
  const NodeId id = state.ids->next_node_id++;
  state.ids->path_ids.emplace(std::string(path), id);
  return {std::string(path), id};
}

Out::Out(std::vector<Node>& table, std::vector<Node>& passed, std::vector<uint32_t>& whole)
    : table_(table), passed_(&passed), whole_(&whole), old_count_(table.size()) {
  passed.reserve(old_count_);
  whole.clear();
}

void Out::pass(Node&& rec) {
  whole_->push_back(uint32_t(passed_count_));
  if (passed_count_ < passed_->size())
    (*passed_)[passed_count_] = std::move(rec);
  else
    passed_->push_back(std::move(rec));
  ++passed_count_;
}

void Out::pass_placeholder(const Node& rec) {
  if (passed_count_ < passed_->size()) {
    Node& place = (*passed_)[passed_count_];
    if (place.moved_out != 0)
      refill_placeholder(place, rec);
    else
      leave_placeholder(place, rec);
  } else {
    push_placeholder(*passed_, rec);
  }
  ++passed_count_;
}

Node& Out::emplace_back() {
  if (passed_ && size_ < old_count_) {
    // The old record here is passed first; the place is made a default record where it lies.
    Node& place = table_[size_++];
    pass(std::move(place));
    std::destroy_at(&place);
    std::construct_at(&place);
    return place;
  }
  ++size_;
  return table_.emplace_back();
}

Node& Out::emplace_back(Node&& rec) {
  ++size_;
  return table_.emplace_back(std::move(rec));
}

Node& Out::take_old(size_t index) {
  if (index == size_) {
    pass_placeholder(table_[index]);
    ++stayed_;
    return table_[size_++];
  }
  // Passing the old record at the new place first leaves the one taken where `old` finds it.
  Node& rec = emplace_back();
  Node& from = old(index);
  rec = std::move(from);
  leave_placeholder(from, rec);
  return rec;
}

void Out::keep_run(size_t count) {
  for (const size_t end = size_ + count; size_ < end; ++size_)
    pass_placeholder(table_[size_]);
  stayed_ += count;
}

void Out::finish() {
  for (size_t k = size_; k < old_count_; ++k)
    pass(std::move(table_[k]));
  // Placeholders of the earlier walk past the old table's size go.
  passed_->erase(passed_->begin() + ptrdiff_t(passed_count_), passed_->end());
  table_.erase(table_.begin() + ptrdiff_t(std::min(size_, table_.size())), table_.end());
}

Result flatten_with_buf(El&& el, const Down& down, std::vector<Node>& out, State& state) {
  if (state.path.capacity() - state.path.size() < kPathSpare)
    state.path.reserve(state.path.size() + kPathSpare);
  Out to(out);
  return walk(el, down, to, state);
}

Result flatten_el(El el, const Down& down, std::vector<Node>& out, State& state) {
  Out to(out);
  return walk(el, down, to, state);
}

Result flatten_el_ref(const El& el, const Down& down, std::vector<Node>& out, State& state) {
  Out to(out);
  return walk(el, down, to, state);
}

Result flatten_el_ref(const El& el, const Down& down, Out& out, State& state) {
  return walk(el, down, out, state);
}

namespace {

void begin_walk(State& state, std::span<Node> old, PathIds& ids, NodeMap<uint32_t>& id_index,
                LayoutStore* store) {
  state.path.clear();
  if (state.path.capacity() < kPathSpare) state.path.reserve(kPathSpare);
  state.old = old;
  state.cursor = 0;
  state.matches.clear();
  state.memo_entries.clear();
  state.reused.clear();
  state.stayed = 0;
  state.passed_data = nullptr;
  state.passed_size = 0;
  state.ids = &ids;
  state.id_index = &id_index;
  state.store = store;
  if (store) store->reset();
}

void end_walk(State& state, std::span<Node> old, std::span<const Node> out,
              NodeMap<uint32_t>& id_index, LayoutStore* store, size_t in_place) {
  if (store && store->claimed_count != store->live_count) store->release_orphans(old);
  update_id_index(id_index, old, out, in_place, state.reused);
  state.id_index = nullptr;
  state.store = nullptr;
}

}  // namespace

Result flatten_tree(El&& root, float scale, std::span<Node> old, PathIds& ids,
                    NodeMap<uint32_t>& id_index, std::vector<Node>& out, State& state,
                    LayoutStore* store, size_t in_place) {
  out.clear();
  out.reserve(std::max(old.size(), kMinTable));
  begin_walk(state, old, ids, id_index, store);
  Down down;
  down.scale = scale;
  const Result result = flatten_with_buf(std::move(root), down, out, state);
  end_walk(state, old, out, id_index, store, in_place);
  return result;
}

Result flatten_tree_in_place(El&& root, float scale, std::vector<Node>& table, PathIds& ids,
                             NodeMap<uint32_t>& id_index, std::vector<Node>& out, State& state,
                             LayoutStore* store, size_t in_place) {
  // The old records become the storage written over; `table` gathers them as they are passed,
  // over the placeholders the last such walk passed.
  std::swap(table, out);
  table.clear();
  std::swap(table, state.spare_passed);
  if (out.capacity() < kMinTable) out.reserve(kMinTable);
  begin_walk(state, {}, ids, id_index, store);
  Out to(out, table, state.passed_whole);
  state.in_place = &to;
  Down down;
  down.scale = scale;
  const Result result = walk(root, down, to, state);
  to.finish();
  state.stayed = to.stayed();
  state.in_place = nullptr;
  state.old = table;
  end_walk(state, table, out, id_index, store, in_place);
  state.passed_data = table.data();
  state.passed_size = table.size();
  return result;
}

bool keep_passed(State& state, std::vector<Node>& old) {
  if (old.empty() || old.data() != state.passed_data || old.size() != state.passed_size)
    return false;
  state.passed_data = nullptr;
  state.passed_size = 0;
  for (const uint32_t i : state.passed_whole) {
    std::destroy_at(&old[i]);
    std::construct_at(&old[i]);
  }
  state.passed_whole.clear();
  state.spare_passed = std::move(old);
  old.clear();
  return true;
}

bool writes_over(const State& state, size_t old_size) {
  uint64_t restored = 0;
  for (const quon::memo_reuse::ReusedSpan& r : state.reused)
    restored += r.len;
  return old_size > 0 && 2 * restored >= old_size;
}

void restore_taken_paths(std::span<Node> old, std::span<Node> fresh, std::span<const Match> m) {
  for (const auto& [from, to] : m) {
    if (old[from].key_path.empty()) old[from].key_path = fresh[to].key_path;
  }
}

layout::CompactStyle fit_style(const layout::CompactStyle& style, bool row_parent) {
  using layout::engine::Dimension;
  layout::engine::Style s = style.engine_style();
  const Dimension main_max = row_parent ? s.max_size.width : s.max_size.height;
  s.size = s.max_size;
  if (s.min_size.width.kind == Dimension::Kind::Auto) s.min_size.width = Dimension::points(0);
  if (s.min_size.height.kind == Dimension::Kind::Auto) s.min_size.height = Dimension::points(0);
  s.flex_basis = main_max.kind == Dimension::Kind::Auto ? Dimension::points(0) : Dimension::auto_();
  s.flex_grow = 1;
  s.flex_shrink = 1;
  s.align_self = layout::engine::Alignment{layout::engine::Align::Stretch, {}};
  s.aspect_ratio.reset();
  return layout::CompactStyle::from_style(std::move(s));
}

layout::CompactStyle fitted(const layout::CompactStyle& style, float ratio, float width,
                            float height) {
  using layout::engine::Dimension;
  layout::engine::Style s = style.engine_style();
  // fmin ignores a NaN operand.
  const float w = std::fmax(0.0f, std::fmin(width, ratio * height));
  s.size = {Dimension::points(w), Dimension::points(w / ratio)};
  s.aspect_ratio.reset();
  s.flex_basis = Dimension::auto_();
  s.flex_grow = 0;
  s.flex_shrink = 0;
  return layout::CompactStyle::from_style(std::move(s));
}

float pixel_ratio(const Pixels& pixels) {
  const auto [w, h] = media::pixels_size(pixels);
  if (w == 0 || h == 0) return 0;
  return float(w) / float(h);
}

void rebuild_id_index(NodeMap<uint32_t>& id_index, std::span<const Node> nodes) {
  id_index.clear();
  id_index.reserve(nodes.size());
  for (size_t i = 0; i < nodes.size(); ++i)
    id_index[nodes[i].id] = uint32_t(i);
}

namespace {

// The places [start, end) whose entries are right without a look: the records of spans that
// kept their ids at their old places, among the first `in_place`.
std::vector<std::pair<size_t, size_t>> kept_places(
    std::span<const quon::memo_reuse::ReusedSpan> reused, size_t limit) {
  std::vector<std::pair<size_t, size_t>> places;
  for (const quon::memo_reuse::ReusedSpan& r : reused) {
    if (!(r.flags & quon::memo_reuse::ReusedSpan::kKeepIds) || r.old_start != r.new_start) continue;
    const size_t end = std::min<size_t>(r.new_start + r.len, limit);
    if (r.new_start < end) places.emplace_back(r.new_start, end);
  }
  std::sort(places.begin(), places.end());
  return places;
}

// Calls `f` for every index below `n` outside the sorted places.
template <class F>
void outside(std::span<const std::pair<size_t, size_t>> places, size_t n, F f) {
  size_t i = 0;
  for (const auto& [start, end] : places) {
    for (; i < std::min(start, n); ++i)
      f(i);
    i = std::max(i, end);
  }
  for (; i < n; ++i)
    f(i);
}

}  // namespace

void update_id_index(NodeMap<uint32_t>& id_index, std::span<const Node> old,
                     std::span<const Node> nodes, size_t in_place,
                     std::span<const quon::memo_reuse::ReusedSpan> reused) {
  // Its entry already maps the id here.
  const auto kept = [&](size_t i) {
    return i < in_place && i < old.size() && i < nodes.size() && old[i].id == nodes[i].id;
  };
  const std::vector<std::pair<size_t, size_t>> places =
      kept_places(reused, std::min({in_place, old.size(), nodes.size()}));
  bool repeated = false;
  outside(places, nodes.size(), [&](size_t i) {
    if (kept(i)) return;
    const auto [at, added] = id_index.try_emplace(nodes[i].id, uint32_t(i));
    if (added) return;
    // A later record keeps the id where it is: the last one wins.
    if (at->second > i && kept(at->second)) {
      repeated = true;
      return;
    }
    // An earlier record with the same id was entered by this loop, or kept.
    repeated |= at->second < i && nodes[at->second].id == nodes[i].id;
    at->second = uint32_t(i);
  });
  const auto stale = [&](const std::pair<const NodeId, uint32_t>& e) {
    return e.second >= nodes.size() || nodes[e.second].id != e.first;
  };
  outside(places, old.size(), [&](size_t i) {
    if (kept(i)) return;
    const auto at = id_index.find(old[i].id);
    if (at != id_index.end() && stale(*at)) id_index.erase(at);
  });
  // Entries of ids in neither list are only found by a sweep of the whole index.
  if (repeated || id_index.size() != nodes.size()) std::erase_if(id_index, stale);
}

}  // namespace quon::runtime::commit::flatten
