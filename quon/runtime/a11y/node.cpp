// The content of one exposed node, read from its retained node and the runtime's tables.
#include "quon/runtime/a11y/node.h"

#include <cmath>

#include "base/unicode.h"
#include "quon/element/a11y_spec.h"
#include "quon/element/handlers.h"
#include "quon/runtime/a11y/tree_hash.h"
#include "quon/runtime/commit/node_cold.h"
#include "quon/runtime/core.h"
#include "quon/runtime/input/focus.h"
#include "quon/runtime/paint/paint.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/scroll/scroll_state.h"

namespace quon::runtime::a11y {
namespace a11y_node_detail {

using commit::NodeCold;
using os::ax::Action;

const element::A11ySpec* spec_of(const Node& n) {
  return NodeCold::of(n.cold).a11y_spec.get();
}

const element::A11yExtra* extra_of(const Node& n) {
  const element::A11ySpec* s = spec_of(n);
  return s && s->extra ? &*s->extra : nullptr;
}

bool non_blank(const std::optional<std::string>& s) {
  return s && !base::trim(*s).empty();
}

bool is_pressable(const Node& n) {
  if (!n.handlers) return false;
  const Handlers& h = *n.handlers;
  return h.on_press || h.on_double_press || h.on_hover || h.on_drag || bool(h.drag_out);
}

constexpr Role kNamedFromContents[] = {
    Role::Cell,
    Role::Row,
    Role::ListItem,
    Role::TreeItem,
    Role::ListBoxOption,
    Role::DefaultButton,
    Role::RowHeader,
    Role::ColumnHeader,
    Role::Switch,
    Role::Alert,
    Role::GridCell,
    Role::Heading,
    Role::MenuItemCheckBox,
    Role::MenuItemRadio,
    Role::Status,
    Role::Tab,
    Role::Tooltip,
};

constexpr Role kSelectable[] = {
    Role::Row,      Role::ListItem, Role::TreeItem, Role::ListBoxOption, Role::MenuListOption,
    Role::GridCell, Role::Tab};

template <size_t N>
bool one_of(Role r, const Role (&set)[N]) {
  for (Role x : set)
    if (x == r) return true;
  return false;
}

// The words of the node's descendants in document order, as far as the cap allows.
std::string name_from_contents(const Core& rt, uint32_t index) {
  std::string name;
  // Ancestors of the current node inside the subtree, each with whether its words are in
  // (its subtree then contributes nothing more).
  std::vector<std::pair<uint32_t, bool>> stack{{index, false}};
  for (uint32_t j = index + 1; j < rt.nodes.size() && name.size() < NAME_FROM_CONTENTS_CAP; ++j) {
    const Node& n = rt.nodes[j];
    if (!n.parent) break;
    while (!stack.empty() && stack.back().first != *n.parent)
      stack.pop_back();
    if (stack.empty()) break;
    if (stack.back().second) {
      stack.emplace_back(j, true);
      continue;
    }
    const NodeCold& cold = NodeCold::of(n.cold);
    if (is_hidden(n) || n.opacity <= 0.01f || is_secret(n)) {
      stack.emplace_back(j, true);
    } else if (non_blank(cold.label)) {
      push_words(name, *cold.label);
      stack.emplace_back(j, true);
    } else {
      if (n.text && !n.input) push_words(name, n.text->source_text());
      stack.emplace_back(j, false);
    }
  }
  return name;
}

}  // namespace a11y_node_detail

bool is_secret(const Node& n) {
  const element::A11ySpec* s = a11y_node_detail::spec_of(n);
  if (s && s->secret) return true;
  if (n.text && n.text->concealed) return true;
  return n.input && n.input->edit.secure;
}

bool is_hidden(const Node& n) {
  const element::A11ySpec* s = a11y_node_detail::spec_of(n);
  return s && s->hidden;
}

double round32(double v) {
  return std::round(v * 32.0) / 32.0;
}

std::optional<std::array<float, 2>> drawn_scroll(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  const commit::NodeCold& cold = commit::NodeCold::of(n.cold);
  if (cold.scroll_viewport == 2) return std::nullopt;
  const auto it = rt.scroll_stage.scrolls.find(n.id);
  if (it == rt.scroll_stage.scrolls.end()) return std::nullopt;
  // The node's own zoom scales what it draws; nodes here carry no further linear map.
  const float k = n.zoom;
  return std::array<float, 2>{it->second.painted_x * k, it->second.painted_y * k};
}

bool tooltip_candidate(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes[index];
  const commit::NodeCold& cold = commit::NodeCold::of(n.cold);
  if (!cold.tooltip) return false;
  if (cold.a11y_flag == 0) return true;
  if (n.elided) return true;
  if (!n.text || !n.text->truncate || cold.a11y.words[0] != 0 || !n.text_layout) return false;
  const float box = std::fmax(n.placed[2] - n.content_inset[0] - n.content_inset[2], 0.0f);
  return n.text_layout->width > rt.scale * box + 0.5f;
}

void push_words(std::string& name, std::string_view text) {
  const std::string_view t = base::trim(text);
  if (t.empty()) return;
  if (!name.empty()) name.push_back(' ');
  size_t room = name.size() >= NAME_FROM_CONTENTS_CAP ? 0 : NAME_FROM_CONTENTS_CAP - name.size();
  size_t take = std::min(room, t.size());
  // Back to a character boundary: never cut inside a UTF-8 sequence.
  while (take > 0 && take < t.size() && (static_cast<unsigned char>(t[take]) & 0xC0) == 0x80)
    --take;
  name.append(t.substr(0, take));
}

RoleHints role_hints(const Core& rt, uint32_t index) {
  using namespace a11y_node_detail;
  const Node& n = rt.nodes[index];
  const NodeCold& cold = NodeCold::of(n.cold);
  RoleHints h;
  h.pressable = is_pressable(n);
  h.editable = bool(n.input);
  h.multiline = n.input && n.input->single_line == 0;
  h.secret = is_secret(n);
  h.scrollable = cold.scroll_viewport != 2 && rt.scroll_stage.scrolls.contains(n.id);
  h.modal = n.dismiss || (n.handlers && bool(n.handlers->dismiss));
  h.default_action = n.focus_spec && n.focus_spec->is_default;
  h.labelled = non_blank(cold.label);
  h.keyed = n.key.has_value();
  h.has_text = (n.text || n.input) && n.text &&
               (!base::trim(n.text->source_text()).empty() || n.text->concealed);
  h.has_visual_content = n.visual && (n.visual->pixels || n.visual->shape);
  return h;
}

std::optional<Role> a11y_role(const Core& rt, uint32_t index) {
  const Node& n = rt.nodes.at(index);
  if (auto r = roles::map(n.role, role_hints(rt, index))) return r;
  if (n.input) return Role::Group;
  if (n.focus_spec && n.focus_spec->focusable && input::focus::is_focusable(rt, index))
    return Role::Group;
  return std::nullopt;
}

std::optional<uint32_t> a11y_active_descendant(const Core& rt, uint32_t index) {
  const element::A11yExtra* extra = a11y_node_detail::extra_of(rt.nodes[index]);
  if (!extra || !extra->active_descendant) return std::nullopt;
  const std::string& k = *extra->active_descendant;
  const auto in_subtree = [&](uint32_t j) {
    for (std::optional<uint32_t> a = rt.nodes[j].parent; a; a = rt.nodes[*a].parent)
      if (*a == index) return true;
    return false;
  };
  std::optional<uint32_t> found;
  for (uint32_t j = index + 1; j < rt.nodes.size() && in_subtree(j); ++j)
    if (rt.nodes[j].named(k)) {
      found = j;
      break;
    }
  if (!found)
    for (uint32_t j = 0; j < rt.nodes.size(); ++j)
      if (rt.nodes[j].named(k)) {
        found = j;
        break;
      }
  if (!found || rt.in_exiting_subtree(*found)) return std::nullopt;
  return found;
}

os::ax::Node a11y_node(const Core& rt, uint32_t index, Role role, const a11y_tree::Walk& walk) {
  using namespace a11y_node_detail;
  const Node& n = rt.nodes.at(index);
  const NodeCold& cold = NodeCold::of(n.cold);
  const element::A11ySpec* spec = spec_of(n);
  const element::A11yExtra* extra = extra_of(n);

  const bool secret = is_secret(n);
  const bool bare = !n.text && !n.input;
  os::ax::Node out;
  out.role = role;

  const bool disabled = n.disabled != 0;
  const bool actionable =
      !disabled && (!rt.paint_state.modal_node || paint::in_modal_scope(rt, index));

  if (n.key) out.author_id = *n.key;

  // Names.
  std::optional<std::string_view> name;
  const bool labelled = non_blank(cold.label);
  if (labelled) {
    out.label = *cold.label;
    name = *cold.label;
  } else if (bare && one_of(role, kNamedFromContents)) {
    std::string words = name_from_contents(rt, index);
    if (!words.empty()) out.label = std::move(words);
  }
  if (!bare && !secret && n.text) {
    const std::string_view own = n.text->source_text();
    if (role == Role::Label) {
      out.value = std::string(own);
      if (!labelled) name = own;
    } else if (!labelled) {
      out.label = std::string(own);
      name = own;
    }
  }

  // Description.
  std::optional<std::string> description;
  if (tooltip_candidate(rt, index)) {
    const std::string_view tip = base::trim(*cold.tooltip);
    const bool repeats = name && tip.starts_with(base::trim(*name));
    if (!repeats) description = *cold.tooltip;
  }
  if (extra && extra->description) description = *extra->description;
  out.description = std::move(description);

  if (extra) {
    out.invalid = extra->invalid;
    out.read_only = extra->read_only;
    if (extra->sort == element::A11ySort::Ascending)
      out.sort_direction = os::ax::SortDirection::Ascending;
    else if (extra->sort == element::A11ySort::Descending)
      out.sort_direction = os::ax::SortDirection::Descending;
    if (const auto d = a11y_active_descendant(rt, index))
      out.active_descendant = a11y_tree::node_id(rt.nodes[*d].id);
    if (extra->value) out.value = *extra->value;
    if (extra->range) {
      out.numeric_value = extra->range->value;
      out.min_numeric_value = extra->range->min;
      out.max_numeric_value = extra->range->max;
      if (extra->range->step) out.numeric_value_step = *extra->range->step;
    }
    if (extra->shortcut) out.keyboard_shortcut = *extra->shortcut;
    if (extra->position)
      out.position_in_set = extra->position->first > 0 ? extra->position->first - 1 : 0;
  }

  if (spec && spec->level) out.level = *spec->level > 0 ? *spec->level - 1 : 0;
  if (spec && spec->expanded) out.expanded = *spec->expanded;
  if (spec && spec->toggled) {
    out.toggled = os::ax::Toggled(uint8_t(*spec->toggled));
  } else if (role == Role::RadioButton) {
    out.toggled =
        n.focus_spec && n.focus_spec->selected ? os::ax::Toggled::True : os::ax::Toggled::False;
  }

  if (one_of(role, kSelectable)) {
    if (n.focus_spec && n.focus_spec->selected) {
      out.selected = true;
    } else {
      for (std::optional<uint32_t> a = n.parent; a; a = rt.nodes[*a].parent) {
        const Node& an = rt.nodes[*a];
        if (an.focus_spec && an.focus_spec->selection_group) {
          out.selected = false;
          break;
        }
      }
    }
  }

  if (spec && spec->live) {
    if (*spec->live == element::A11yLive::Polite) out.live = os::ax::Live::Polite;
    if (*spec->live == element::A11yLive::Assertive) out.live = os::ax::Live::Assertive;
  } else if (n.role == "log" || n.role == "status") {
    out.live = os::ax::Live::Polite;
  } else if (n.role == "alert") {
    out.live = os::ax::Live::Assertive;
  }

  out.modal = n.dismiss || (n.handlers && bool(n.handlers->dismiss));
  out.disabled = disabled;

  // Scroll container. The table's rectangles are laid out unscrolled: they are the drawn
  // rectangles with the enclosing scroll offsets already added back.
  std::array<float, 2> offset{};
  const scroll::ScrollState* scroll = nullptr;
  if (const auto drawn = drawn_scroll(rt, index)) {
    scroll = &rt.scroll_stage.scrolls.at(n.id);
    out.transform = os::ax::Affine{1, 0, 0, 1, 0.0 - (*drawn)[0], 0.0 - (*drawn)[1]};
    out.clips_children = true;
    out.scroll_y = scroll->offset_y;
    out.scroll_y_min = 0;
    out.scroll_y_max = std::fmax(scroll->max_y, 0.0);
    if (scroll->max_x > 0) {
      out.scroll_x = scroll->offset_x;
      out.scroll_x_min = 0;
      out.scroll_x_max = scroll->max_x;
    }
    offset = *drawn;
  }

  // Bounds: the sums in f32, the rounding in f64.
  const auto size = [](float v) { return std::isnan(v) ? 0.0 : double(std::fmax(v, 0.0f)); };
  const double x0 = round32(double(n.placed[0] + offset[0]));
  const double y0 = round32(double(n.placed[1] + offset[1]));
  out.bounds =
      os::ax::Rect{x0, y0, x0 + round32(size(n.placed[2])), y0 + round32(size(n.placed[3]))};

  if (actionable) {
    if ((n.handlers && n.handlers->on_press) || n.input) out.add_action(Action::Click);
    if (input::focus::tab_stop(rt, index) && input::focus::is_focusable(rt, index))
      out.add_action(Action::Focus);
    if (n.handlers && n.handlers->on_secondary_press) out.add_action(Action::ShowContextMenu);
    if (spec && spec->expanded && n.handlers && n.handlers->on_press)
      out.add_action(*spec->expanded ? Action::Collapse : Action::Expand);
    if (n.focus_spec && n.focus_spec->on_step) {
      out.add_action(Action::Increment);
      out.add_action(Action::Decrement);
      if (extra && extra->range && extra->range->step && *extra->range->step > 0)
        out.add_action(Action::SetValue);
    }
    if (input::focus::editable(n)) {
      out.add_action(Action::ReplaceSelectedText);
      out.add_action(Action::SetTextSelection);
      out.add_action(Action::SetValue);
    }
    if (scroll) {
      out.add_action(Action::ScrollUp);
      out.add_action(Action::ScrollDown);
      out.add_action(Action::SetScrollOffset);
      if (scroll->max_x > 0) {
        out.add_action(Action::ScrollLeft);
        out.add_action(Action::ScrollRight);
      }
    }
  }
  if (walk.inside_scroll) out.add_action(Action::ScrollIntoView);

  if (n.input) {
    if (!n.input->placeholder.empty()) out.placeholder = n.input->placeholder;
    if (!n.input->edit.secure) out.value = n.input->edit.text;
    if (!input::focus::editable(*n.input)) out.read_only = true;
  }
  return out;
}

}  // namespace quon::runtime::a11y
