// The JSON rendering of a tree update: each node's object with its keys in byte order, its
// children nested, bounds in the top node's units with only translations accumulated.
#include "quon/runtime/a11y/dump.h"

#include <array>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/escape.h"
#include "quon/runtime/a11y/roles.h"

namespace quon::runtime::a11y::dump {
namespace dump_detail {

using os::ax::Action;
using os::ax::Node;
using os::ax::Role;

constexpr std::pair<Action, const char*> kActionNames[] = {
    {Action::Click, "click"},
    {Action::Focus, "focus"},
    {Action::ShowContextMenu, "context-menu"},
    {Action::Expand, "expand"},
    {Action::Collapse, "collapse"},
    {Action::Increment, "increment"},
    {Action::Decrement, "decrement"},
    {Action::SetValue, "set-value"},
    {Action::ReplaceSelectedText, "replace-selected-text"},
    {Action::SetTextSelection, "set-text-selection"},
    {Action::ScrollIntoView, "scroll-into-view"},
    {Action::ScrollUp, "scroll-up"},
    {Action::ScrollDown, "scroll-down"},
    {Action::ScrollLeft, "scroll-left"},
    {Action::ScrollRight, "scroll-right"},
    {Action::SetScrollOffset, "set-scroll-offset"},
};

// v × 10 to the nearest whole number, halves away from zero, over 10.
double tenth(double v) {
  return std::round(v * 10.0) / 10.0 + 0.0;
}

void number(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  std::array<char, 32> buf{};
  const auto end = std::to_chars(buf.data(), buf.data() + buf.size(), v + 0.0).ptr;
  out.append(buf.data(), end);
}

void optional_number(std::string& out, const std::optional<double>& v) {
  if (v)
    number(out, *v);
  else
    out += "null";
}

class Writer {
 public:
  Writer(const os::ax::TreeUpdate& update, bool runs) : update_(update), runs_(runs) {
    index_.reserve(update.nodes.size());
    for (const auto& [id, node] : update.nodes)
      index_[id] = &node;
  }

  const Node* find(uint64_t id) const {
    const auto it = index_.find(id);
    return it == index_.end() ? nullptr : it->second;
  }

  // False (and nothing written) when the node renders nothing.
  bool node(std::string& out, uint64_t id, std::array<double, 2> origin, bool top) const {
    const Node* n = find(id);
    if (!n || (n->role == Role::TextRun && !runs_)) return false;
    if (!top && n->transform) {
      origin[0] += (*n->transform)[4];
      origin[1] += (*n->transform)[5];
    }
    char sep = '{';
    const auto key = [&](const char* k) {
      out += sep;
      sep = ',';
      out += '"';
      out += k;
      out += "\":";
    };
    const auto text = [&](const char* k, const std::optional<std::string>& v) {
      if (!v) return;
      key(k);
      base::append_quoted(out, *v);
    };
    const auto strings = [&](const char* k, const std::vector<const char*>& list) {
      if (list.empty()) return;
      key(k);
      out += '[';
      for (size_t i = 0; i < list.size(); ++i) {
        if (i) out += ',';
        out += '"';
        out += list[i];
        out += '"';
      }
      out += ']';
    };

    std::vector<const char*> actions;
    for (const auto& [action, name] : kActionNames)
      if (n->supports(action)) actions.push_back(name);
    strings("actions", actions);
    if (n->active_descendant)
      if (const Node* d = find(*n->active_descendant)) {
        key("activeDescendant");
        if (d->author_id)
          base::append_quoted(out, *d->author_id);
        else
          out += "null";
      }
    if (n->bounds) {
      const os::ax::Rect& b = *n->bounds;
      key("bounds");
      out += '[';
      number(out, tenth(b.x0 + origin[0]));
      out += ',';
      number(out, tenth(b.y0 + origin[1]));
      out += ',';
      number(out, tenth(b.x1 - b.x0));
      out += ',';
      number(out, tenth(b.y1 - b.y0));
      out += ']';
    }
    if (n->role == Role::TextRun) {
      key("chars");
      number(out, double(n->character_lengths.size()));
    }
    std::string children;
    for (uint64_t child : n->children) {
      const size_t mark = children.size();
      if (!children.empty()) children += ',';
      if (!node(children, child, origin, false)) children.resize(mark);
    }
    if (!children.empty()) {
      key("children");
      out += '[';
      out += children;
      out += ']';
    }
    text("description", n->description);
    text("key", n->author_id);
    if (n->level) {
      key("level");
      number(out, double(*n->level + 1));
    }
    text("name", name(*n));
    text("placeholder", n->placeholder);
    if (n->position_in_set) {
      key("position");
      number(out, double(*n->position_in_set + 1));
    }
    if (n->numeric_value) {
      key("range");
      out += '[';
      optional_number(out, n->numeric_value);
      out += ',';
      optional_number(out, n->min_numeric_value);
      out += ',';
      optional_number(out, n->max_numeric_value);
      out += ',';
      optional_number(out, n->numeric_value_step);
      out += ']';
    }
    key("role");
    base::append_quoted(out, role_name(n->role));
    if (n->scroll_y) {
      key("scroll");
      out += '[';
      number(out, tenth(n->scroll_x.value_or(0)));
      out += ',';
      number(out, tenth(*n->scroll_y));
      out += ',';
      number(out, tenth(n->scroll_y_max.value_or(0)));
      out += ']';
    }
    if (const auto& s = n->text_selection) {
      key("selection");
      out += '[';
      number(out, double(s->anchor.node & 0xFFFF));
      out += ',';
      number(out, double(s->anchor.character));
      out += ',';
      number(out, double(s->focus.node & 0xFFFF));
      out += ',';
      number(out, double(s->focus.character));
      out += ']';
    }
    if (n->set_size) {
      key("setSize");
      number(out, double(*n->set_size));
    }
    text("shortcut", n->keyboard_shortcut);
    if (n->sort_direction) {
      key("sort");
      out += *n->sort_direction == os::ax::SortDirection::Ascending ? "\"ascending\""
                                                                    : "\"descending\"";
    }
    strings("states", states(*n, id, top));
    text("url", n->url);
    if (n->role != Role::Label) text("value", n->value);
    out += '}';
    return true;
  }

 private:
  std::optional<std::string> name(const Node& n) const {
    if (n.label) return n.label;
    switch (n.role) {
      case Role::Link:
      case Role::MenuItem:
      case Role::CheckBox:
      case Role::RadioButton:
      case Role::Button: {
        std::string words;
        contents(n, words);
        if (!words.empty()) return words;
        break;
      }
      default:
        break;
    }
    if (n.role == Role::Label) return n.value;
    return std::nullopt;
  }

  void contents(const Node& n, std::string& words) const {
    for (uint64_t id : n.children) {
      const Node* c = find(id);
      if (!c) continue;
      const std::optional<std::string>* piece = nullptr;
      if (c->role == Role::Label) piece = &c->value;
      if (c->role == Role::Image) piece = &c->label;
      if (c->role == Role::GenericContainer) contents(*c, words);
      if (!piece || !*piece) continue;
      if (!words.empty()) words += ' ';
      words += **piece;
    }
  }

  std::vector<const char*> states(const Node& n, uint64_t id, bool top) const {
    std::vector<const char*> s;
    if (id == update_.focus && !top) s.push_back("focused");
    if (n.disabled) s.push_back("disabled");
    if (n.read_only) s.push_back("read-only");
    if (n.invalid) s.push_back("invalid");
    if (n.modal) s.push_back("modal");
    if (n.toggled)
      s.push_back(*n.toggled == os::ax::Toggled::Mixed  ? "mixed"
                  : *n.toggled == os::ax::Toggled::True ? "checked"
                                                        : "unchecked");
    if (n.expanded) s.push_back(*n.expanded ? "expanded" : "collapsed");
    if (n.selected) s.push_back(*n.selected ? "selected" : "unselected");
    if (n.live) s.push_back(*n.live == os::ax::Live::Assertive ? "live-assertive" : "live-polite");
    if (n.clips_children) s.push_back("clips");
    return s;
  }

  const os::ax::TreeUpdate& update_;
  bool runs_;
  std::unordered_map<uint64_t, const Node*> index_;
};

}  // namespace dump_detail

std::string json(const os::ax::TreeUpdate& update, bool include_text_runs) {
  const uint64_t root = update.tree            ? update.tree->root
                        : update.nodes.empty() ? 1
                                               : update.nodes.front().first;
  std::string out;
  if (!dump_detail::Writer(update, include_text_runs).node(out, root, {0, 0}, true)) return "null";
  return out;
}

}  // namespace quon::runtime::a11y::dump
