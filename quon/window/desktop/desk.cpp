// Stacking, the key window and the routing of scripted input on the virtual desktop.
#include "quon/window/desktop/desk.h"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>

#include "base/log.h"

namespace quon::window::desktop {

namespace {

using Kind = ScriptEvent::Kind;

bool pointer_less(Kind k) {
  return k == Kind::Scroll || k == Kind::Wheel || k == Kind::Fling || k == Kind::Magnify ||
         k == Kind::Rotate || k == Kind::SmartMagnify;
}

bool routed_as_pointer(Kind k) {
  return k == Kind::PointerMove || k == Kind::Press || k == Kind::Release ||
         k == Kind::WindowResize || pointer_less(k);
}

}  // namespace

Desk::Desk(std::vector<DeskWindow*> windows, std::pair<float, float> origin, float scale,
           size_t chosen)
    : windows_(std::move(windows)), origin_(origin), scale_(scale), chosen_(chosen) {
  for (size_t i = 0; i < windows_.size(); ++i)
    order.push_back(i);
  sort_floating();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (eligible(*it)) {
      key = *it;
      windows_[*it]->set_focused(true);
      break;
    }
  }
}

bool Desk::eligible(size_t i) const {
  return windows_[i]->visible() && !windows_[i]->passes_pointer();
}

void Desk::sort_floating() {
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return !windows_[a]->floating() && windows_[b]->floating();
  });
}

Point Desk::snapped_origin(size_t index) const {
  const Frame f = windows_[index]->frame();
  return {std::round(scale_ * (f.x - origin_.first)) / scale_,
          std::round(scale_ * (f.y - origin_.second)) / scale_};
}

std::optional<size_t> Desk::window_at(Point p) const {
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (!eligible(*it)) continue;
    const Point o = snapped_origin(*it);
    const Frame f = windows_[*it]->frame();
    if (o.x <= p.x && p.x < o.x + f.width && o.y <= p.y && p.y < o.y + f.height) return *it;
  }
  return std::nullopt;
}

void Desk::make_key(size_t i) {
  if (focused && key && *key != i) windows_[*key]->set_focused(false);
  if (!(key == i && focused)) windows_[i]->set_focused(true);
  key = i;
  focused = true;
}

void Desk::front(size_t index, Front f) {
  if (f.raise && windows_[index]->visible()) {
    std::erase(order, index);
    order.push_back(index);
    sort_floating();
  }
  if (f.make_key && eligible(index)) make_key(index);
}

void Desk::repair_key() {
  if (key && eligible(*key)) return;
  std::optional<size_t> next;
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (eligible(*it)) {
      next = *it;
      break;
    }
  }
  if (focused) {
    if (key) windows_[*key]->set_focused(false);
    if (next) windows_[*next]->set_focused(true);
  }
  key = next;
}

void Desk::settle(const VirtualDesktop& desktop, double t) {
  for (int pass = 1; pass <= kSettlePasses; ++pass) {
    for (size_t i = 0; i < windows_.size(); ++i)
      front(i, windows_[i]->step(desktop, t));
    repair_key();
    if (hover && !windows_[*hover]->visible()) hover.reset();
    if (capture && !windows_[*capture]->visible()) capture.reset();
    if (std::none_of(windows_.begin(), windows_.end(),
                     [](const DeskWindow* w) { return w->has_requests(); }))
      return;
  }
  base::log("quon: ",
            "windows still made requests of each other after {} passes at t = {:.3f}; the rest "
            "wait a frame",
            kSettlePasses, t);
}

WindowState Desk::window_state(size_t index, double t) const {
  const DeskWindow& w = *windows_[index];
  const Frame f = w.frame();
  return {w.key(), t,        f.x - origin_.first, f.y - origin_.second,
          f.width, f.height, w.visible(),         key == index && focused};
}

std::vector<size_t> Desk::key_first() const {
  std::vector<size_t> out;
  if (key) out.push_back(*key);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    if (*it != key) out.push_back(*it);
  }
  return out;
}

std::expected<Point, std::string> Desk::point_of(const ScriptEvent& event) const {
  if (const auto* p = std::get_if<Point>(&event.target)) return *p;
  if (const auto* k = std::get_if<std::string>(&event.target)) {
    for (size_t i : key_first()) {
      if (!windows_[i]->visible()) continue;
      if (auto at = windows_[i]->point_of_key(*k)) {
        const Point o = snapped_origin(i);
        return Point{at->x + o.x, at->y + o.y};
      }
    }
    return std::unexpected(fmt::format("script: no element with key {} in a visible window", *k));
  }
  if (pointer_less(event.kind)) {
    if (!hover) return Point{};
    const auto at = windows_[*hover]->pointer();
    if (!at) return Point{};
    const Point o = snapped_origin(*hover);
    return Point{at->x + o.x, at->y + o.y};
  }
  return last_press_;
}

void Desk::route_pointer(const ScriptEvent& event, Point p) {
  const bool move = event.kind == Kind::PointerMove;
  const bool press = event.kind == Kind::Press;
  const bool release = event.kind == Kind::Release;
  std::optional<size_t> target;
  const bool captured = (move || release) && capture;
  target = captured ? capture : window_at(p);
  if ((move || press) && !captured && hover != target) {
    if (hover) windows_[*hover]->pointer_left();
    hover = target;
  }
  if (press) {
    capture = target;
    if (!target) {
      if (focused && key) windows_[*key]->set_focused(false);
      focused = false;
    } else {
      front(*target, {true, true});
    }
  }
  if (release) capture.reset();
  if (!target) return;
  const Point o = snapped_origin(*target);
  windows_[*target]->deliver(event, {p.x - o.x, p.y - o.y});
}

void Desk::route_drag(const ScriptEvent& event) {
  const bool leave = event.kind == Kind::DragLeave;
  // A leave has no point of its own: it happens where the drag last was.
  if (!leave) {
    const auto p = point_of(event);
    drag_point_ = p ? *p : Point{};
  }
  const Point at = drag_point_;
  const std::optional<size_t> hit = leave ? drag_over : window_at(at);
  if (drag_over && drag_over != hit) {
    ScriptEvent left = event;
    left.kind = Kind::DragLeft;
    const Point o = snapped_origin(*drag_over);
    windows_[*drag_over]->deliver(left, {at.x - o.x, at.y - o.y});
  }
  drag_over = event.kind == Kind::DragOver ? hit : std::nullopt;
  if (!hit) return;
  const Point o = snapped_origin(*hit);
  windows_[*hit]->deliver(event, {at.x - o.x, at.y - o.y});
}

void Desk::route_reopen(const VirtualDesktop& desktop, double t, bool accessory) {
  bool any_visible = false;
  for (const DeskWindow* w : windows_) {
    const HostStatus s = w->reopen_status();
    any_visible |= s.reopenable && s.shown;
  }
  bool handled = false;
  for (DeskWindow* w : windows_)
    handled |= w->reopen(any_visible);
  if (handled || accessory) return;
  settle(desktop, t);
  std::vector<HostStatus> st;
  for (const DeskWindow* w : windows_)
    st.push_back(w->reopen_status());
  if (const auto pick = reopen_choice(st)) front(*pick, windows_[*pick]->show_for_reopen());
}

std::expected<void, std::string> Desk::route(const ScriptEvent& event,
                                             const VirtualDesktop& desktop, double t,
                                             bool accessory) {
  switch (event.kind) {
    case Kind::Mark:
    case Kind::DragLeft:
      return {};
    case Kind::Focus:
      if (key && focused != event.focus) windows_[*key]->set_focused(event.focus);
      focused = event.focus;
      return {};
    case Kind::KeyPress:
    case Kind::KeyRelease:
    case Kind::PhysicalKey:
    case Kind::Paste:
      if (focused && key) windows_[*key]->deliver(event, {});
      return {};
    case Kind::Shortcut:
    case Kind::Menu: {
      const bool shortcut = event.kind == Kind::Shortcut;
      std::optional<std::string> first;
      for (size_t i : key_first()) {
        auto r = shortcut ? windows_[i]->press_shortcut(event.text)
                          : windows_[i]->activate_menu_item(event.text);
        if (r) return {};
        if (!first) first = r.error();
      }
      return std::unexpected((shortcut ? "script shortcut: " : "script menu: ") +
                             first.value_or(""));
    }
    case Kind::MenuPick:
    case Kind::MenuCancel:
    case Kind::FileDialog:
    case Kind::FileDialogCancel: {
      const bool menu = event.kind == Kind::MenuPick || event.kind == Kind::MenuCancel;
      const auto waiting = [&](size_t i) {
        return menu ? windows_[i]->has_popup_menu() : windows_[i]->has_file_dialog();
      };
      std::optional<size_t> w;
      if (key && waiting(*key)) w = key;
      for (auto it = order.rbegin(); !w && it != order.rend(); ++it) {
        if (waiting(*it)) w = *it;
      }
      if (!w) w = key ? *key : chosen_;
      if (*w >= windows_.size()) return {};
      const bool pick = event.kind == Kind::MenuPick || event.kind == Kind::FileDialog;
      const std::optional<std::string> answer =
          pick ? std::optional<std::string>(event.text) : std::nullopt;
      auto r =
          menu ? windows_[*w]->answer_popup_menu(answer) : windows_[*w]->answer_file_dialog(answer);
      if (!r) {
        return std::unexpected((menu ? "script pop-up menu: " : "script file dialog: ") +
                               r.error());
      }
      return {};
    }
    case Kind::DragOver:
    case Kind::Drop:
    case Kind::DragLeave:
      if (event.kind != Kind::DragLeave && std::holds_alternative<std::string>(event.target)) {
        auto p = point_of(event);
        if (!p) return std::unexpected(p.error());
      }
      route_drag(event);
      return {};
    case Kind::Reopen:
      route_reopen(desktop, t, accessory);
      return {};
    default:
      break;
  }
  if (!routed_as_pointer(event.kind)) return {};
  auto p = point_of(event);
  if (!p) return std::unexpected(p.error());
  if (event.kind == Kind::Press) last_press_ = *p;
  route_pointer(event, *p);
  return {};
}

}  // namespace quon::window::desktop
