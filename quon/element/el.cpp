// The element's clone, its cold-part access and the builders that are not written inline.
#include "quon/element/el.h"

#include <algorithm>
#include <cmath>

#include "quon/element/focus.h"
#include "quon/element/handlers.h"
#include "quon/element/memo.h"
#include "quon/element/row_source.h"
#include "quon/element/shape.h"
#include "quon/element/text_spec.h"
#include "quon/element/visual.h"
#include "quon/motion/spring.h"
#include "quon/text/icon.h"

namespace quon::element {

using layout::engine::Dimension;
using layout::engine::LengthPercentageAuto;

namespace {

template <class T>
std::unique_ptr<T> copy_owned(const std::unique_ptr<T>& p) {
  return p ? std::make_unique<T>(*p) : nullptr;
}

bool is_finite(float v) {
  return (std::bit_cast<uint32_t>(v) & 0x7F800000u) != 0x7F800000u;
}

// The minimum of v with itself drops NaN to the second operand's side; max with 0 then.
float clamp_at_zero(float v) {
  return std::fmax(std::fmin(v, v), 0.0f);
}

// A spring the motion engine takes: finite values clamped into its range (a duration of
// [1e-6, 10000) seconds, a bounce of (-1, 1)); a duration that is not a positive number, or a
// bounce that is not finite, gives no animation, (1e-6, 0).
motion::Spring clean_spring(float duration, float bounce) {
  if (!(is_finite(duration) && duration > 0 && is_finite(bounce))) return {0.000001f, 0.0f};
  return motion::Spring::clamped(duration, bounce);
}

bool dash_length_ok(float v) {
  return is_finite(v) && v > 0.0f;
}

}  // namespace

El El::clone() const {
  El c;
  c.key_ = key_;
  c.role = role;
  c.children_.reserve(children_.size());
  for (const El& child : children_)
    c.children_.push_back(child.clone());
  c.subtree_flags = subtree_flags;
  c.anchor_spec = anchor_spec;
  c.style = style.clone_cold();
  c.label_ = label_;
  c.tooltip_ = tooltip_;
  c.tooltip_flag = tooltip_flag;
  c.a11y = a11y;
  c.fill = fill;
  c.border_color = border_color;
  c.border_width = border_width;
  c.opacity = opacity;
  c.hover_fill = hover_fill;
  c.radii = radii;
  c.visual = visual;
  c.focus = focus;
  c.handlers = handlers;
  c.text = text;
  c.row_source = row_source;
  c.memo_shared = memo_shared;
  c.memo_built = memo_built;
  c.live = live;
  c.transition_ = copy_owned(transition_);
  c.loop_ = copy_owned(loop_);
  c.input = copy_owned(input);
  c.growth_ = copy_owned(growth_);
  c.trace_label_ = trace_label_;
  c.spring_ = spring_;
  c.row_set = row_set;
  c.row_estimate = row_estimate;
  c.fit_ratio = fit_ratio;
  c.zoom_ = zoom_;
  c.time_scale_ = time_scale_;
  c.growth_row = growth_row;
  c.scroll_viewport = scroll_viewport;
  c.scroll_axes = scroll_axes;
  c.edge_fade_ = edge_fade_;
  c.reveal_margin_ = reveal_margin_;
  c.scroll_anchor_ = scroll_anchor_;
  c.sticky_edge = sticky_edge;
  c.sticky_far = sticky_far;
  c.sticky_offset = sticky_offset;
  c.paint_mode = paint_mode;
  c.virtual_stack = virtual_stack;
  c.width_leads = width_leads;
  c.no_motion = no_motion;
  c.disabled = disabled;
  c.selectable = selectable;
  c.hidden = hidden;
  c.quiet_enter = quiet_enter;
  c.hit_target = hit_target;
  c.titlebar_drag = titlebar_drag;
  c.overlay = overlay;
  c.material = material;
  c.paint_mark = paint_mark;
  c.growth_row_a = growth_row_a;
  c.growth_row_b = growth_row_b;
  c.growth_kind = growth_kind;
  c.fade_group = fade_group;
  c.layer_cached = layer_cached;
  c.ride_trailing = ride_trailing;
  return c;
}

bool El::same_settings(const El& o) const {
  return spring_ == o.spring_ && row_set == o.row_set && row_estimate == o.row_estimate &&
         fit_ratio == o.fit_ratio && zoom_ == o.zoom_ && time_scale_ == o.time_scale_ &&
         growth_row == o.growth_row && scroll_viewport == o.scroll_viewport &&
         scroll_axes == o.scroll_axes && edge_fade_ == o.edge_fade_ && paint_mode == o.paint_mode &&
         reveal_margin_ == o.reveal_margin_ && scroll_anchor_ == o.scroll_anchor_ &&
         sticky_edge == o.sticky_edge && sticky_far == o.sticky_far &&
         sticky_offset == o.sticky_offset && virtual_stack == o.virtual_stack &&
         width_leads == o.width_leads && no_motion == o.no_motion && disabled == o.disabled &&
         selectable == o.selectable && hidden == o.hidden && quiet_enter == o.quiet_enter &&
         hit_target == o.hit_target && paint_mark == o.paint_mark &&
         titlebar_drag == o.titlebar_drag && overlay == o.overlay && material == o.material &&
         growth_row_a == o.growth_row_a && growth_row_b == o.growth_row_b &&
         growth_kind == o.growth_kind && fade_group == o.fade_group &&
         layer_cached == o.layer_cached && ride_trailing == o.ride_trailing &&
         row_source.get() == o.row_source.get();
}

El El::virtualize(float estimated_row_height) && {
  virtual_stack = true;
  row_estimate = is_finite(estimated_row_height) ? clamp_at_zero(estimated_row_height) : 0.0f;
  subtree_flags |= 1;
  return std::move(*this);
}

El El::virtual_rows(Rc<RowSource> source, std::optional<uint64_t> identity) && {
  row_source = std::move(source);
  row_set = identity;
  return std::move(*this);
}

El El::scroll(ScrollAxes axes, bool pinned) && {
  scroll_viewport = pinned ? 1 : 0;
  scroll_axes = axes;
  return std::move(*this);
}

El El::sticky(uint8_t edge, float offset, bool far_edge) && {
  sticky_edge = edge <= 2 ? edge : 255;
  sticky_offset = std::isfinite(offset) ? offset : 0.0f;
  sticky_far = far_edge && edge != 2;
  return std::move(*this);
}

El El::reveal_margin(float points) && {
  reveal_margin_ = points > 0 && std::isfinite(points) ? points : 0.0f;
  return std::move(*this);
}

El El::edge_fade(float length) && {
  edge_fade_ = length > 0 && std::isfinite(length) ? length : 0.0f;
  return std::move(*this);
}

El El::spring(float duration, float bounce) && {
  const motion::Spring s = clean_spring(duration, bounce);
  spring_ = std::array{s.duration, s.bounce};
  return std::move(*this);
}

El El::zoom(float z) && {
  zoom_ = is_finite(z) && z > 0 ? z : 1.0f;
  return std::move(*this);
}

El El::time_scale(float s) && {
  time_scale_ = is_finite(s) && s >= 0 ? s : 1.0f;
  return std::move(*this);
}

El El::looping(const motion::LoopSpec& spec) && {
  const bool valid =
      std::isfinite(spec.period) && spec.period > 0 && std::isfinite(spec.delay) && spec.delay >= 0;
  loop_ = valid ? std::make_unique<motion::LoopSpec>(spec) : nullptr;
  return std::move(*this);
}

El El::aspect_fit(float ratio) && {
  fit_ratio = is_finite(ratio) && ratio > 0 ? ratio : 0.0f;
  return std::move(*this);
}

VisualCold& El::visual_mut() {
  return visual.make_mut();
}
FocusSpec& El::focus_mut() {
  return focus.make_mut();
}
Handlers& El::handlers_mut() {
  return handlers.make_mut();
}
TextSpec& El::text_mut() {
  return text.make_mut();
}
A11ySpec& El::a11y_mut() {
  return a11y.make_mut();
}

El El::placeholder(std::string_view text, Color color) && {
  if (!input) return std::move(*this);
  input->placeholder.assign(text);
  input->placeholder_color = color;
  return std::move(*this);
}

El El::anchor(std::string_view key, float gap, uint8_t side, uint8_t align) && {
  anchor_spec = AnchorSpec{.key = std::string(key), .gap = gap, .side = side, .align = align};
  return std::move(*this).pin(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

El El::growth(GrowthSpec spec) && {
  const motion::Spring s = clean_spring(spec.spring_duration, spec.spring_bounce);
  spec.spring_duration = s.duration;
  spec.spring_bounce = s.bounce;
  spec.max_lead = clamp_at_zero(spec.max_lead);
  spec.min_lead = clamp_at_zero(spec.min_lead);
  spec.lead_decay = clamp_at_zero(spec.lead_decay);
  spec.reveal_cap = clamp_at_zero(spec.reveal_cap);
  // The rows take at least 0.05 of their duration; NaN keeps it as it is.
  if (std::isnan(spec.duration_scale)) spec.duration_scale = 1;
  growth_ = std::make_unique<GrowthSpec>(spec);
  return std::move(*this);
}

El El::trace_label(std::string_view name) && {
  trace_label_ = Rc<std::string>::make(name);
  return std::move(*this);
}

void El::set_size_cold(int index, uint16_t kind, float v) {
  const Dimension d =
      kind == layout::CompactStyle::kPercent ? Dimension::percent(v) : Dimension::points(v);
  switch (index) {
    case 0:
      return style.set_width(d);
    case 1:
      return style.set_height(d);
    case 2:
      return style.set_min_width(d);
    case 3:
      return style.set_min_height(d);
    case 4:
      return style.set_max_width(d);
    default:
      return style.set_max_height(d);
  }
}

void El::set_pad_cold(int side, float v) {
  switch (side) {
    case 0:
      return style.set_pad_left(v);
    case 1:
      return style.set_pad_right(v);
    case 2:
      return style.set_pad_top(v);
    default:
      return style.set_pad_bottom(v);
  }
}

void El::style_direction(uint8_t code) {
  if (!style.cold) {
    style.flow = uint8_t((style.flow & ~0x03) | code);
    return;
  }
  style.modify_cold(
      [&](layout::engine::Style& s) { s.flex_direction = layout::engine::FlexDirection(code); });
}

El El::mx(float x) && {
  if (!style.cold && x == 0.0f) return std::move(*this);
  style.set_margin_x(LengthPercentageAuto::points(x));
  return std::move(*this);
}

El El::my(float x) && {
  if (!style.cold && x == 0.0f) return std::move(*this);
  style.set_margin_y(LengthPercentageAuto::points(x));
  return std::move(*this);
}

El El::color(Color c) && {
  if (text) text_mut().color = c;
  if (visual) {
    VisualCold& v = visual_mut();
    if (v.icon) v.icon->icon_color = c;
  }
  return std::move(*this);
}

El El::border(Color c, float width) && {
  border_color = c;
  border_width = width;
  if (visual) visual_mut().border_color_alt.reset();
  return std::move(*this);
}

El El::border_dash(float dash, float gap) && {
  if (dash_length_ok(dash) && dash_length_ok(gap)) {
    visual_mut().dash = Dash{dash, gap};
  } else if (visual) {
    visual_mut().dash.reset();
  }
  return std::move(*this);
}

El El::outline(Color c, float width, float offset) && {
  visual_mut().outline = Outline{c, width, offset};
  return std::move(*this);
}

El El::box_shadow(const Shadow& s) && {
  visual_mut().shadows.push_back(s);
  return std::move(*this);
}

El El::cache_layer(uint64_t key) && {
  layer_cached = true;
  visual_mut().cache_key = key;
  return std::move(*this);
}

El El::shadow(Color c, float y, float blur) && {
  visual_mut().shadows.push_back(Shadow{0, y, blur, 0, c, false});
  return std::move(*this);
}

El El::clip_rounded(float radius) && {
  VisualCold& v = visual_mut();
  v.clip_fade.reset();
  v.clip_radii.reset();
  v.clip = Clip{Clip::kRounded, clamp_at_zero(radius)};
  return std::move(*this);
}

El El::clip_corners(motion::Corners c) && {
  VisualCold& v = visual_mut();
  v.clip_fade.reset();
  const std::array<float, 4> r{clamp_at_zero(c.top_left), clamp_at_zero(c.top_right),
                               clamp_at_zero(c.bottom_right), clamp_at_zero(c.bottom_left)};
  v.clip_radii = r;
  v.clip = Clip{Clip::kRounded, std::max({r[0], r[1], r[2], r[3]})};
  return std::move(*this);
}

El El::continuous_corners(bool on) && {
  if (!on && !visual) return std::move(*this);
  visual_mut().continuous_corners = on;
  return std::move(*this);
}

El El::group_opacity(float a, float b) && {
  visual_mut().group_opacity = std::array<float, 2>{a, b};
  return std::move(*this);
}

El El::backdrop_blur(float radius) && {
  const float r = clamp_at_zero(is_finite(radius) ? radius : 0.0f);
  if (r == 0.0f && !visual) return std::move(*this);
  visual_mut().backdrop_blur = r;
  return std::move(*this);
}

El El::dash_phase(float phase) && {
  const float p = is_finite(phase) ? phase : 0.0f;
  if (p == 0.0f && !visual) return std::move(*this);
  visual_mut().dash_phase = p;
  return std::move(*this);
}

El El::effect(const el::effect::EffectSlot& slot) && {
  visual_mut().effect = slot;
  return std::move(*this);
}

El El::hover_color(Color c) && {
  visual_mut().hover_content = c;
  return std::move(*this);
}

El El::hover_transitions(motion::Curve on, motion::Curve off) && {
  visual_mut().hover_transitions = std::array{on, off};
  return std::move(*this);
}

El El::enter_delay(float seconds) && {
  visual_mut().enter_delay = is_finite(seconds) && seconds >= 0.0f ? seconds : 0.0f;
  return std::move(*this);
}

El El::gradient(Color from, Color to) && {
  visual_mut().gradient = std::make_unique<ColorPair>(ColorPair{from, to});
  return std::move(*this);
}

El El::shape(Shape s) && {
  if (s.pieces.empty()) {
    if (visual) visual_mut().shape.reset();
    return std::move(*this);
  }
  Rc<Shape> held = Rc<Shape>::make(std::move(s));
  visual_mut().shape = std::move(held);
  return std::move(*this);
}

El El::pixels(const Pixels& p) && {
  return std::move(*this).pixels_fit(p, uint8_t(Fit::Fill));
}

El El::pixels_fit(const Pixels& p, uint8_t fit) && {
  VisualCold& v = visual_mut();
  v.pixels = p;
  v.fit = Fit(fit);
  return std::move(*this);
}

El El::native_surface(std::shared_ptr<quon::media::NativeSurfaceState> state,
                      std::array<uint8_t, 4> settings) && {
  visual_mut().native_surface = NativeSurface{std::move(state), settings};
  return std::move(*this);
}

El El::transition(const motion::Transition& t) && {
  transition_ = std::make_unique<motion::Transition>(t);
  const motion::Spring enter = clean_spring(t.enter_duration, t.enter_bounce);
  const motion::Spring exit = clean_spring(t.exit_duration, t.exit_bounce);
  transition_->enter_duration = enter.duration;
  transition_->enter_bounce = enter.bounce;
  transition_->exit_duration = exit.duration;
  transition_->exit_bounce = exit.bounce;
  return std::move(*this);
}

El El::focusable(bool flag) && {
  focus_mut().focusable = flag;
  return std::move(*this);
}

El El::focus_highlight(Color c) && {
  focus_mut().highlight = c;
  return std::move(*this);
}

El El::no_focus_ring() && {
  focus_mut().ring.reset();
  focus_mut().no_focus_ring = true;
  return std::move(*this);
}

El El::toolbar() && {
  focus_mut().toolbar = true;
  return std::move(*this);
}

El El::keeps_focus() && {
  focus_mut().keeps_focus = true;
  return std::move(*this);
}

El El::label(std::string_view text) && {
  label_.emplace(text);
  return std::move(*this);
}

El El::a11y_level(uint32_t level) && {
  a11y_mut().level = level;
  return std::move(*this);
}
El El::a11y_expanded(bool expanded) && {
  a11y_mut().expanded = expanded;
  return std::move(*this);
}
El El::a11y_toggled(A11yToggled toggled) && {
  a11y_mut().toggled = toggled;
  return std::move(*this);
}
El El::a11y_live(A11yLive live) && {
  a11y_mut().live = live;
  return std::move(*this);
}
El El::a11y_hidden() && {
  a11y_mut().hidden = true;
  return std::move(*this);
}
El El::a11y_secret() && {
  a11y_mut().secret = true;
  return std::move(*this);
}
El El::a11y_extra(A11yExtra extra) && {
  a11y_mut().extra = std::move(extra);
  return std::move(*this);
}
El El::selected(bool flag) && {
  focus_mut().selected = flag;
  return std::move(*this);
}
El El::selection_group() && {
  focus_mut().selection_group = true;
  return std::move(*this);
}

El El::tooltip(std::string_view text) && {
  if (text.empty())
    tooltip_.reset();
  else
    tooltip_.emplace(text);
  tooltip_flag = false;
  return std::move(*this);
}

El El::cursor(cursor::Cursor c) && {
  handlers_mut().cursor = std::move(c);
  return std::move(*this);
}

namespace el {

El spacer() {
  El e;
  e.style.grow = 0x3F80;
  e.style.shrink = 0x3F80;
  e.style.flags |= 0x80;
  return e;
}

El icon(const text::Icon& icon, float size) {
  El e = El().size(size, size);
  e.role = role::kIcon;
  e.visual_mut().icon = IconRef{&icon, Color{1, 1, 1, 1}};
  return e;
}

El canvas(Shape shape) {
  El e = El().shape(std::move(shape));
  e.role = role::kImage;
  return e;
}

}  // namespace el

}  // namespace quon::element
