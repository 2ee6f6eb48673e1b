// The element value every view is made of, and its builders. Fields almost every element uses
// are stored inline; the parts only some elements use sit behind shared pointers that are
// copied on first change, so a plain container costs one record and no allocation.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "quon/element/a11y_spec.h"
#include "quon/element/color.h"
#include "quon/element/cursor.h"
#include "quon/element/input_spec.h"
#include "quon/element/live.h"
#include "quon/element/rc.h"
#include "quon/element/scroll_axes.h"
#include "quon/element/vocabulary.h"
#include "quon/layout/compact_style.h"
#include "quon/motion/curve.h"
#include "quon/motion/looping.h"
#include "quon/motion/transition.h"
#include "quon/motion/value.h"

namespace quon::media {
struct NativeSurfaceState;
}  // namespace quon::media

namespace quon::text {
struct Icon;
}  // namespace quon::text

namespace quon::element::el::effect {
struct EffectSlot;
}  // namespace quon::element::el::effect

namespace quon::element::el::handler_set {
struct Handlers;
}  // namespace quon::element::el::handler_set

namespace quon::element {

using el::handler_set::Handlers;
struct VisualCold;
struct FocusSpec;
struct TextSpec;
struct RowSource;
struct Shape;
struct Shadow;
struct Pixels;
namespace memo {
struct Shared;
struct Built;
}  // namespace memo

namespace role {
inline constexpr std::string_view kGroup = "group";
inline constexpr std::string_view kButton = "button";
inline constexpr std::string_view kText = "text";
inline constexpr std::string_view kTextbox = "textbox";
inline constexpr std::string_view kIcon = "icon";
inline constexpr std::string_view kImage = "image";
}  // namespace role

// Places a floating element against the element whose key it names; the runtime's anchoring
// interprets the codes.
struct AnchorSpec {
  std::string key;
  float gap = 0;    // points
  uint8_t fit = 0;  // non-zero: may shrink along its side's axis when it fits on neither side
  uint8_t keep_unzoomed = 0;  // bit 0: does not take the zoom of its target's ancestors
  uint8_t side = 0;
  uint8_t align = 0;
  friend bool operator==(const AnchorSpec&, const AnchorSpec&) = default;
};

// The settings of a growing stack, read by its growth tracks.
// A growth row's curve, handed to its growth track; kind 2 is none.
struct GrowthRowCurve {
  uint32_t kind = 2;
  std::array<uint32_t, 3> params{};
  friend bool operator==(const GrowthRowCurve&, const GrowthRowCurve&) = default;
};

struct GrowthSpec {
  float spring_duration = 0, spring_bounce = 0;
  float max_lead = 0, min_lead = 0;
  float lead_decay = 0;  // points per second
  float duration_scale = 1;
  // Rows still growing show their bottom through a soft edge of at most reveal_cap points;
  // guard_marked_rows keeps it off rows whose track is marked.
  float reveal_cap = 0;
  bool reveal_rows = false;
  bool guard_marked_rows = false;
  friend bool operator==(const GrowthSpec&, const GrowthSpec&) = default;
};

class El;

// A collection or range whose elements can be moved out. A container must be passed as an
// rvalue (std::move(rows)), so that taking its elements is never an accident.
template <class R>
concept ElRange = std::ranges::input_range<R> &&
    std::is_same_v<std::remove_cvref_t<std::ranges::range_value_t<R>>, El> &&
    std::is_constructible_v<El, std::ranges::range_rvalue_reference_t<R>> &&
    (!std::is_lvalue_reference_v<R> || std::ranges::view<std::remove_cvref_t<R>>);

class El {
 public:
  El() = default;
  El(El&&) noexcept = default;
  El& operator=(El&&) noexcept = default;
  El(const El&) = delete;
  El& operator=(const El&) = delete;
  ~El() = default;

  // A deep copy of the hot fields, the children and the owned records; cold parts are shared.
  El clone() const;

  // Identity and tree.
  std::optional<std::string> key_;
  std::string_view role = role::kGroup;  // always a static constant
  std::vector<El> children_;
  uint8_t subtree_flags = 0;  // bit 0: a virtual stack lies below
  std::optional<AnchorSpec> anchor_spec;

  layout::CompactStyle style;

  // Accessibility and pointer.
  std::optional<std::string> label_;
  std::optional<std::string> tooltip_;  // never present and empty
  bool tooltip_flag = false;            // read by the tooltip display; El::tooltip clears it
  Rc<A11ySpec> a11y;

  // Inline visuals.
  Color fill;
  Color border_color;
  float border_width = 0;
  float opacity = 1;
  Color hover_fill;  // all zeros: none
  motion::Corners radii;

  // Cold parts, absent by default.
  Rc<VisualCold> visual;
  Rc<FocusSpec> focus;
  Rc<Handlers> handlers;
  Rc<TextSpec> text;
  Rc<RowSource> row_source;
  Rc<memo::Shared> memo_shared;
  Rc<memo::Built> memo_built;
  std::vector<live::Binding> live;
  std::unique_ptr<motion::Transition> transition_;
  std::unique_ptr<motion::LoopSpec> loop_;
  std::unique_ptr<InputSpec> input;
  std::unique_ptr<GrowthSpec> growth_;
  Rc<std::string> trace_label_;

  // Inline settings read by the commit, motion and scrolling; the defaults change nothing.
  std::optional<std::array<float, 2>> spring_;  // (duration, bounce) of the node's motion
  std::optional<uint64_t> row_set;  // identity of the row source's rows: equal means same keys
  float row_estimate = 0;           // estimated row height of a virtual stack, points
  float fit_ratio = 0;              // above 0: aspect-fit, width / height
  float zoom_ = 1;
  float time_scale_ = 1;
  GrowthRowCurve growth_row;
  uint8_t scroll_viewport = 2;  // 2: none; 0 or 1: a scroll viewport, bit 0 its initial pin
  ScrollAxes scroll_axes = ScrollAxes::Vertical;
  float edge_fade_ = 0;  // a scroll viewport's soft scroll edges, points; 0: none
  // Sticky placement: edge 0 top, 1 bottom, 2 left, 255 not sticky; the offset from the
  // viewport's edge (points), placing the far edge when `sticky_far` is set.
  float reveal_margin_ = 0;  // a scroll viewport's room around revealed elements, points
  // A scroll viewport keeps its first visible child in place when content above it changes.
  bool scroll_anchor_ = false;
  uint8_t sticky_edge = 255;
  bool sticky_far = false;
  float sticky_offset = 0;
  uint8_t paint_mode = 2;
  bool virtual_stack = false;
  bool width_leads = false;
  bool no_motion = false;
  bool disabled = false;
  bool selectable = false;
  bool hidden = false;       // the element and its subtree take no part in the selection
  bool quiet_enter = false;  // set by the commit on mounted virtual rows
  bool hit_target = false;
  bool titlebar_drag = false;  // a press here moves the window
  // A pop-up over the content around it: the subtree is painted and hit-tested after the
  // whole tree.
  uint8_t overlay = 0;
  std::optional<uint8_t> material;  // a system material shown behind the element, by kind
  bool paint_mark = false;
  bool growth_row_a = false, growth_row_b = false;
  bool growth_kind = false;
  // Paint: the children fade as a group between the rest and hover values of their group
  // opacity as this element is hovered; the subtree is painted as one layer the renderer may
  // keep between frames while nothing inside changes.
  bool fade_group = false;
  bool layer_cached = false;
  // Motion: the element keeps its distance to its parent's right edge while the parent's width
  // animates, instead of moving on a curve of its own.
  bool ride_trailing = false;

  // Whether the inline settings above equal the other element's, floats bit for bit in value
  // (a NaN always differs).
  bool same_settings(const El& o) const;

  // Writable cold parts, created from their defaults and made unique first.
  VisualCold& visual_mut();
  FocusSpec& focus_mut();
  Handlers& handlers_mut();
  TextSpec& text_mut();
  A11ySpec& a11y_mut();

  // A press handler turns exactly "group" into "button"; any other role stays.
  void apply_role_rule() {
    if (role == role::kGroup) role = role::kButton;
  }

  // Identity and tree.
  El key(std::string_view k) && {
    key_.emplace(k);
    return std::move(*this);
  }
  El child(El c) && {
    memo_built.reset();
    subtree_flags |= c.subtree_flags;
    children_.push_back(std::move(c));
    return std::move(*this);
  }
  // Takes a collection or a range of elements by moving them out of it, or an optional one.
  template <ElRange R>
  El children(R&& range) && {
    memo_built.reset();
    bool flagged = false;
    if constexpr (std::ranges::sized_range<R>)
      children_.reserve(children_.size() + std::ranges::size(range));
    for (auto it = std::ranges::begin(range); it != std::ranges::end(range); ++it) {
      El c(std::ranges::iter_move(it));
      flagged |= (c.subtree_flags & 1) != 0;
      children_.push_back(std::move(c));
    }
    if (flagged) subtree_flags |= 1;
    return std::move(*this);
  }
  template <std::input_iterator I, std::sentinel_for<I> S>
  El children(I first, S last) && {
    return std::move(*this).children(std::ranges::subrange(std::move(first), std::move(last)));
  }
  El children(std::optional<El> c) && {
    memo_built.reset();
    if (!c) return std::move(*this);
    const bool flagged = (c->subtree_flags & 1) != 0;
    children_.push_back(std::move(*c));
    if (flagged) subtree_flags |= 1;
    return std::move(*this);
  }
  // One memoised child per item (defined in memo.h): build(item), kept under this element's
  // key and key_of(item) and built again only when the item changes.
  template <class R, class K, class B>
  El keyed_rows(const R& items, K key_of, B build) &&;
  El placeholder(std::string_view text, Color color) &&;
  El anchor(std::string_view key, float gap, uint8_t side, uint8_t align) &&;
  El growth(GrowthSpec spec) &&;
  El trace_label(std::string_view name) &&;

  // Virtual lists. A virtual stack mounts only the rows around its scroll viewport, standing
  // in for the others with their measured or estimated height; it needs `.growth(..)` and must
  // be the direct child of a scroll viewport. Its rows are its keyed children, or come from a
  // row source, whose optional identity tells that the rows' keys did not change.
  El virtualize(float estimated_row_height) &&;
  El virtual_rows(Rc<RowSource> source, std::optional<uint64_t> identity = std::nullopt) &&;
  // A scroll viewport over the axes; pinned viewports start at their end and stay there until
  // scrolled.
  El scroll(ScrollAxes axes = ScrollAxes::Vertical, bool pinned = false) &&;
  // Soft scroll edges: content scrolled past a viewport's edge fades out over this length
  // (points), the fade growing in over the first 15 points scrolled. 0, negative or not a
  // number: hard edges.
  El edge_fade(float length) &&;
  // Keeps the element pinned `offset` points from its scroll viewport's top (edge 0), bottom
  // (1) or left (2) edge while the viewport scrolls, within its parent's content box. With
  // `far_edge` the offset places its far edge (top and bottom edges only). A non-finite
  // offset counts as 0; another edge makes the element not sticky.
  El sticky(uint8_t edge, float offset, bool far_edge = false) &&;
  // The room a scroll viewport leaves between a revealed element and its edges (points), at
  // most half the room left beside the element. Negative or not finite: 0.
  El reveal_margin(float points) &&;
  El scroll_anchor(bool on = true) && {
    scroll_anchor_ = on;
    return std::move(*this);
  }

  // Motion and input settings.
  El spring(float duration, float bounce) &&;
  El zoom(float z) &&;
  El time_scale(float s) &&;
  // A decorative loop the element runs while it declares it: a spin, a pulse, a drift, a table
  // or a keyframe sequence played once. Table points and keyframes are borrowed and must outlive
  // the element and its loop (static data). A period that is not finite and positive or a delay
  // that is negative or not finite declares no loop.
  El looping(const motion::LoopSpec& spec) &&;
  El width_lead() && {
    width_leads = true;
    return std::move(*this);
  }
  El motionless() && {
    no_motion = true;
    return std::move(*this);
  }
  // Disabled elements and everything below them take no input.
  El disable(bool flag) && {
    disabled = flag;
    return std::move(*this);
  }
  El selectable_text() && {
    selectable = true;
    return std::move(*this);
  }
  El hit_test() && {
    hit_target = true;
    return std::move(*this);
  }
  // Keeps the aspect ratio width / height inside what the parent offers (media).
  El aspect_fit(float ratio) &&;

  // Layout. The inline path writes the style's fields directly; a style that has its rare part,
  // or a value the inline fields cannot hold exactly, goes through the style's setter.
  El w(float x) && { return std::move(*this).size_slot(0, layout::CompactStyle::kPoints, x); }
  El h(float x) && { return std::move(*this).size_slot(1, layout::CompactStyle::kPoints, x); }
  El size(float w, float h) && {
    return std::move(*this)
        .size_slot(0, layout::CompactStyle::kPoints, w)
        .size_slot(1, layout::CompactStyle::kPoints, h);
  }
  El w_full() && { return std::move(*this).size_slot(0, layout::CompactStyle::kPercent, 1.0f); }
  El h_full() && { return std::move(*this).size_slot(1, layout::CompactStyle::kPercent, 1.0f); }
  El w_frac(float f) && { return std::move(*this).size_slot(0, layout::CompactStyle::kPercent, f); }
  El min_w(float x) && { return std::move(*this).size_slot(2, layout::CompactStyle::kPoints, x); }
  El min_h(float x) && { return std::move(*this).size_slot(3, layout::CompactStyle::kPoints, x); }
  El max_w(float x) && { return std::move(*this).size_slot(4, layout::CompactStyle::kPoints, x); }
  El max_h(float x) && { return std::move(*this).size_slot(5, layout::CompactStyle::kPoints, x); }
  El padding(float p) && {
    if (style.cold) {
      style.set_padding_all(layout::engine::LengthPercentage::points(p));
    } else {
      style.pad_left = style.pad_right = style.pad_top = style.pad_bottom = p;
      style.kinds &= uint16_t(~kPadPercentBits);
    }
    return std::move(*this);
  }
  El px(float x) && { return std::move(*this).pad_slot(0, x).pad_slot(1, x); }
  El py(float y) && { return std::move(*this).pad_slot(2, y).pad_slot(3, y); }
  El pl(float x) && { return std::move(*this).pad_slot(0, x); }
  El pr(float x) && { return std::move(*this).pad_slot(1, x); }
  El pt(float x) && { return std::move(*this).pad_slot(2, x); }
  El pb(float x) && { return std::move(*this).pad_slot(3, x); }
  El gap(float x) && { return std::move(*this).gaps(x, x); }
  // Row gap first, then column gap.
  El gaps(float row, float column) && {
    if (!style.cold && half_exact(row) && half_exact(column)) {
      style.gap_width = upper_half(column);
      style.gap_height = upper_half(row);
      style.flags &= uint8_t(~kGapPercentBits);
    } else {
      style.set_gap(column, row);
    }
    return std::move(*this);
  }
  El grow(float g) && {
    if (!style.cold && half_exact(g)) {
      style.grow = upper_half(g);
      style.shrink = kHalfOne;
      style.flags |= kZeroBasisBit;
    } else {
      style.set_grow(g);
    }
    return std::move(*this);
  }
  El shrink() && {
    if (!style.cold) {
      style.shrink = kHalfOne;
      return std::move(*this).size_slot(2, layout::CompactStyle::kPoints, 0.0f);
    }
    style.set_flex_shrink(1.0f);
    style.set_min_width(layout::engine::Dimension::points(0.0f));
    return std::move(*this);
  }
  El mt(float x) && { return std::move(*this).margin(&layout::CompactStyle::set_margin_top, x); }
  El mb(float x) && { return std::move(*this).margin(&layout::CompactStyle::set_margin_bottom, x); }
  El ml(float x) && { return std::move(*this).margin(&layout::CompactStyle::set_margin_left, x); }
  El mr(float x) && { return std::move(*this).margin(&layout::CompactStyle::set_margin_right, x); }
  El mx(float x) &&;
  El my(float x) &&;
  El pin(std::optional<float> left, std::optional<float> top, std::optional<float> right,
         std::optional<float> bottom) && {
    if (!style.cold && !left && !top && !right && !bottom) {
      style.flags = uint8_t((style.flags & ~kPositionBits) | kAbsoluteBits);
    } else {
      style.set_absolute_inset(left, right, top, bottom);
    }
    return std::move(*this);
  }
  El absolute(float left, float top) && {
    style.set_absolute_inset(left, std::nullopt, top, std::nullopt);
    return std::move(*this);
  }
  // Flex direction: a row (the default) or a column.
  El row() && {
    style_direction(0);
    return std::move(*this);
  }
  El col() && {
    style_direction(1);
    return std::move(*this);
  }

  // Inline visuals.
  El bg(Color c) && {
    fill = c;
    return std::move(*this);
  }
  El hover_bg(Color c) && {
    hover_fill = c;
    return std::move(*this);
  }
  El alpha(float a) && {
    opacity = a;
    return std::move(*this);
  }
  // Negative and NaN radii become 0.
  El rounded(float r) && {
    const float v = clean_radius(r);
    radii = {v, v, v, v};
    return std::move(*this);
  }
  El corners(motion::Corners c) && {
    radii = {clean_radius(c.top_left), clean_radius(c.top_right), clean_radius(c.bottom_right),
             clean_radius(c.bottom_left)};
    return std::move(*this);
  }

  // Visual part.
  El color(Color c) &&;
  El border(Color c, float width) &&;
  El border_dash(float dash, float gap) &&;
  // Where along the ring the dashes start, points; a non-finite phase is 0.
  El dash_phase(float phase) &&;
  El outline(Color c, float width, float offset) &&;
  El box_shadow(const Shadow& s) &&;
  El shadow(Color c, float y, float blur) &&;
  El clip_rounded(float radius) &&;
  // Clips the content with a radius per corner (negative and NaN radii become 0); a later
  // clip_rounded replaces it.
  El clip_corners(motion::Corners c) &&;
  // Continuous (superellipse-like) corners instead of circular arcs, for the fill and clips.
  El continuous_corners(bool on = true) &&;
  El group_opacity(float a, float b) &&;
  El backdrop_blur(float radius) &&;
  El enter_delay(float seconds) &&;
  El gradient(Color from, Color to) &&;
  El shape(Shape s) &&;
  El pixels(const Pixels& p) &&;
  El pixels_fit(const Pixels& p, uint8_t fit) &&;
  // Shows a native surface's frames in the box; `settings` as NativeSurface keeps them.
  El native_surface(std::shared_ptr<quon::media::NativeSurfaceState> state,
                    std::array<uint8_t, 4> settings = {}) &&;
  El transition(const motion::Transition& t) &&;
  El effect(const el::effect::EffectSlot& slot) &&;
  // The colour the text or icon moves to as the element is hovered.
  El hover_color(Color c) &&;
  // How the hover visual moves as hover turns on and as it turns off.
  El hover_transitions(motion::Curve on, motion::Curve off) &&;

  // Paint grouping.
  El fade_children() && {
    fade_group = true;
    return std::move(*this);
  }
  El cache_layer() && {
    layer_cached = true;
    return std::move(*this);
  }
  // A cached layer whose content key also folds the given word.
  El cache_layer(uint64_t key) &&;
  El ride_trailing_edge() && {
    ride_trailing = true;
    return std::move(*this);
  }

  // Focus and accessibility.
  El focusable(bool flag) &&;
  El focus_highlight(Color c) &&;
  El no_focus_ring() &&;
  // Presses on the element or inside it keep the text selection and the keyboard focus where
  // they are (a toolbar acting on them).
  El toolbar() &&;
  // Presses on the element or inside it keep the keyboard focus where it is.
  El keeps_focus() &&;
  El label(std::string_view text) &&;
  El tooltip(std::string_view text) &&;
  // Shows the tooltip only while the element's text is cut off at its end; set after `tooltip`,
  // which clears it.
  El tooltip_when_cut_off() && {
    tooltip_flag = true;
    return std::move(*this);
  }
  // The role assistive technologies see the element as, by its free-form name ("heading",
  // "listitem"); the text must outlive the element (a literal).
  El a11y_role(std::string_view static_role) && {
    role = static_role;
    return std::move(*this);
  }
  El a11y_level(uint32_t level) &&;
  El a11y_expanded(bool expanded) &&;
  El a11y_toggled(A11yToggled toggled) &&;
  El a11y_live(A11yLive live) &&;
  El a11y_hidden() &&;
  El a11y_secret() &&;
  El a11y_extra(A11yExtra extra) &&;
  // Marked selected in its list; a selection group marks the selection of its descendants.
  El selected(bool flag) &&;
  El selection_group() &&;
  El cursor(cursor::Cursor c) &&;
  // The pointing hand of links and buttons.
  El cursor_pointer() && { return std::move(*this).cursor(cursor::Kind::Pointer); }

 private:
  static constexpr uint16_t kPadPercentBits = 0xF000;
  static constexpr uint8_t kGapPercentBits = 0x60, kZeroBasisBit = 0x80;
  static constexpr uint8_t kPositionBits = 0x18, kAbsoluteBits = 0x10;
  static constexpr uint16_t kHalfOne = 0x3F80;  // upper half of 1.0f

  static bool half_exact(float v) { return (std::bit_cast<uint32_t>(v) & 0xFFFF) == 0; }
  static uint16_t upper_half(float v) { return uint16_t(std::bit_cast<uint32_t>(v) >> 16); }
  static float clean_radius(float r) { return r > 0 ? r : 0.0f; }

  El size_slot(int index, uint16_t kind, float v) && {
    if (!style.cold) {
      float* slots[6] = {&style.width,      &style.height,    &style.min_width,
                         &style.min_height, &style.max_width, &style.max_height};
      *slots[index] = v;
      style.kinds = uint16_t((style.kinds & ~(3u << (2 * index))) | (kind << (2 * index)));
      return std::move(*this);
    }
    set_size_cold(index, kind, v);
    return std::move(*this);
  }
  El pad_slot(int side, float v) && {
    if (!style.cold) {
      float* slots[4] = {&style.pad_left, &style.pad_right, &style.pad_top, &style.pad_bottom};
      *slots[side] = v;
      style.kinds &= uint16_t(~(0x1000u << side));
      return std::move(*this);
    }
    set_pad_cold(side, v);
    return std::move(*this);
  }
  El margin(void (layout::CompactStyle::*setter)(float), float x) && {
    if (!style.cold && x == 0.0f) return std::move(*this);
    (style.*setter)(x);
    return std::move(*this);
  }
  void set_size_cold(int index, uint16_t kind, float v);
  void set_pad_cold(int side, float v);
  void style_direction(uint8_t code);

  // Handler builders (templates defined in quon/element/handlers.h) and the memo splice.
 public:
  template <class F>
  El on_press(F f) &&;
  template <class F>
  El on_double_press(F f) &&;
  template <class F>
  El on_drag(F f) &&;
  template <class F>
  El dismiss(F f, bool dismiss_on_press) &&;
  // Key handlers of the focus part: a press's key event, and the raw key transitions while the
  // element has focus; each answers whether it took the input.
  template <class F>
  El on_key(F f) &&;
  // A key's release, in the runtime's key-up order (the pressed and the focused element's
  // chains first); it answers whether it took the release.
  template <class F>
  El on_key_up(F f) &&;
  template <class F>
  El on_physical_key(F f) &&;
  // Stepper handlers of the focus part: a step (+1, -1, +10, -10), and a jump to the start
  // (false) or the end (true).
  template <class F>
  El on_step(F f) &&;
  template <class F>
  El on_step_to_end(F f) &&;
  void expand_memo();

  // Text and text input builders (text_builders.cpp, input.cpp).
  // A text input over a secure edit.
  bool secure() const { return input && input->edit.secure; }
  El font(const text::Font& f) &&;
  El wrap() &&;
  El truncate() &&;
  El truncate_with(uint8_t place) &&;
  El single_line() &&;
  // A text input's application handlers (templates in text_builders.h), typed on the state
  // like on_press; nothing on an element without an input part. `bind` hands the input the edit
  // kept in the state, TextEdit&(State&); `on_submit` runs when Return submits the edit,
  // void(State&, Tx&).
  template <class F>
  El bind(F f) &&;
  template <class F>
  El on_submit(F f) &&;
  // Wraps and cuts the text after `lines` lines with an ellipsis; 0 lifts the limit.
  El max_lines(uint32_t lines) &&;
  // A named mark over the byte range [start, end) of the text, found by the key index.
  El mark(std::string_view name, uint32_t start, uint32_t end) &&;
  // Rebuild the text part's pills, or its rich style, spans, strikes, links and blocks, from
  // the input part's edit; nothing unless both parts exist.
  void sync_input_pills();
  void sync_input_rich();
};

namespace el {

// A flex row and a flex column container.
inline El row() {
  return El();
}
inline El col() {
  return El().col();
}

// Takes the remaining space of its row or column (grow 1, shrink 1, basis 0).
El spacer();
// A size × size icon in white; El::color changes its colour.
El icon(const text::Icon& icon, float size);
// An element that draws a vector shape.
El canvas(Shape shape);

}  // namespace el

}  // namespace quon::element
