// Pop-up menus on the system's NSMenu. The menu tracks modally inside a block the main run loop
// performs, outside the host's own event handling; the block reaches the host only through the
// session and the waker. The session's fields are touched only in short moments, never across
// the tracking call, so a stop and the block may come in either order.
#include "quon/platform/popup_menu.h"

#include <algorithm>
#include <any>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.h"
#include "os/appkit/ns_menu.h"
#include "os/appkit/ns_window.h"
#include "os/appkit/object_runtime.h"
#include "os/dispatch/main_queue.h"
#include "quon/platform/native_menu.h"
#include "quon/runtime/core.h"
#include "quon/runtime/frame/turn_state.h"
#include "quon/runtime/host/host_interface.h"
#include "quon/runtime/host/host_state.h"
#include "quon/runtime/host/host_work.h"

namespace quon::platform::popup_menu {
namespace popup_menu_impl {

namespace ak = os::appkit;
namespace menus = runtime::menus;

// The menu's pick target: the item ids in tag order, and the id chosen.
struct PickTarget : ak::Object {
  using ak::Object::Object;
  std::vector<std::string> ids;
  std::optional<std::string> picked;
};

std::shared_ptr<ak::Class> target_class() {
  static const std::shared_ptr<ak::Class> cls = [] {
    std::shared_ptr<ak::Class> c =
        ak::objc::allocate_class_pair(ak::objc::ns_object(), "QuonPopupMenuTarget");
    if (!c) return ak::objc::get_class("QuonPopupMenuTarget");
    ak::objc::class_add_method(*c, "dealloc",
                               [](ak::Object&, std::vector<std::any>) { return std::any{}; });
    ak::objc::class_add_method(
        *c, "quonPopupPick:", [](ak::Object& self, std::vector<std::any> args) -> std::any {
          auto* t = dynamic_cast<PickTarget*>(&self);
          auto* const* sender = args.empty() ? nullptr : std::any_cast<ak::NSMenuItem*>(&args[0]);
          if (!t || !sender || !*sender) return {};
          const int64_t tag = (*sender)->tag;
          if (tag < 0 || uint64_t(tag) >= t->ids.size()) return {};
          t->picked = t->ids[size_t(tag)];
          return {};
        });
    ak::objc::register_class_pair(c);
    return c;
  }();
  return cls;
}

void collect_ids(const menus::PopupMenu& menu, std::vector<std::string>& ids) {
  for (const menus::Entry& e : menu.entries) {
    if (const auto* item = std::get_if<menus::Item>(&e))
      ids.push_back(item->id);
    else if (const auto* sub = std::get_if<menus::Submenu>(&e); sub && sub->menu)
      collect_ids(*sub->menu, ids);
  }
}

struct Built {
  std::shared_ptr<PickTarget> target;
  int64_t next_tag = 0;
  const std::string* selected = nullptr;  // the top level's positioning item
  std::shared_ptr<ak::NSMenuItem> positioning;
};

std::shared_ptr<ak::NSMenu> build(const menus::PopupMenu& menu, Built& b, bool top) {
  auto out = std::make_shared<ak::NSMenu>();
  out->autoenables_items = false;
  for (const menus::Entry& e : menu.entries) {
    if (std::holds_alternative<menus::Separator>(e)) {
      out->add_item(ak::NSMenuItem::separator_item());
    } else if (const auto* sub = std::get_if<menus::Submenu>(&e)) {
      std::shared_ptr<ak::NSMenu> nested =
          sub->menu ? build(*sub->menu, b, false) : std::make_shared<ak::NSMenu>();
      nested->title = sub->title;
      std::shared_ptr<ak::NSMenuItem> holder = ak::NSMenuItem::make(sub->title, "", "");
      holder->submenu = std::move(nested);
      out->add_item(std::move(holder));
    } else {
      const auto& it = std::get<menus::Item>(e);
      std::shared_ptr<ak::NSMenuItem> item = ak::NSMenuItem::make(it.title, "quonPopupPick:", "");
      item->target = b.target;
      item->tag = b.next_tag++;
      item->enabled = it.enabled;
      item->state = it.checked ? 1 : 0;
      native_menu::key_equivalent(*item, it.shortcut);
      if (it.symbol && ak::system_symbol_images_available())
        if (std::shared_ptr<ak::MenuImage> image = ak::image_with_system_symbol_name(*it.symbol))
          item->image = std::move(image);
      if (top && b.selected && it.id == *b.selected) b.positioning = item;
      out->add_item(std::move(item));
    }
  }
  return out;
}

// Nothing in the menu points at the target any more once it closes.
void detach(ak::NSMenu& menu) {
  for (const auto& item : menu.items()) {
    item->target.reset();
    item->action.clear();
    if (item->submenu) detach(*item->submenu);
  }
}

// The block the main run loop performs: it tracks the menu and answers the session.
struct Tracking {
  element::Rc<Session> session;
  std::shared_ptr<ak::NSView> view;
  std::shared_ptr<ak::NSMenu> menu;
  std::shared_ptr<PickTarget> target;
  std::shared_ptr<ak::NSMenuItem> positioning;
  double x = 0, y = 0;
  Waker waker;

  void run() {
    if (session->cancelled) return;
    std::optional<std::string> picked;
    const ak::NSWindow* window = view ? view->window() : nullptr;
    if (window && window->visible) {
      session->menu = menu;
      const bool chosen = menu->pop_up_positioning_item(positioning.get(), {x, y}, view.get());
      session->menu.reset();
      picked = std::exchange(target->picked, std::nullopt);
      if (chosen && !picked)
        base::log_line("quon: ", "pop-up menu reported a pick without its action");
    }
    detach(*menu);
    positioning.reset();
    menu.reset();
    target.reset();
    if (session->cancelled) return;
    session->answer = picked ? Answer{Answer::Kind::Picked, std::move(*picked)}
                             : Answer{Answer::Kind::Dismissed, {}};
    if (waker) waker();
  }
};

}  // namespace popup_menu_impl

using namespace popup_menu_impl;

void Presenter::stop() {
  element::Rc<Session> session = release();
  if (!session) return;
  session->cancelled = true;
  if (std::shared_ptr<ak::NSMenu> menu = std::exchange(session->menu, nullptr))
    menu->cancel_tracking_without_animation();
}

bool macos::show(const std::shared_ptr<ak::NSView>& view, const menus::Show& show,
                 element::Rc<Session> session, Waker waker) {
  if (!os::dispatch::is_main() || !view || !session) return false;
  auto target = std::make_shared<PickTarget>(target_class());
  collect_ids(show.menu, target->ids);
  Built b{target, 0, show.selected_id ? &*show.selected_id : nullptr, nullptr};
  std::shared_ptr<ak::NSMenu> menu = build(show.menu, b, true);
  // Also a NaN width opens the menu at its natural width.
  menu->minimum_width = std::max(0.0, double(show.min_width));
  auto tracking = std::make_unique<Tracking>(
      Tracking{std::move(session), view, std::move(menu), std::move(target),
               std::move(b.positioning), double(show.x), double(show.y), std::move(waker)});
  os::dispatch::run_loop_perform_block([tracking = std::move(tracking)]() mutable {
    std::unique_ptr<Tracking> t = std::move(tracking);
    try {
      t->run();
    } catch (...) {
      base::log_line("quon: ", "pop-up menu panicked");
    }
  });
  os::dispatch::run_loop_wake_up();
  return true;
}

bool deliver_pick(Presenter& presenter, runtime::Core& rt) {
  const element::Rc<Session>& session = presenter.session();
  if (!session) return false;
  Answer answer = std::exchange(session->answer, Answer{});
  if (answer.kind == Answer::Kind::Pending) return false;
  presenter.release();
  std::optional<std::string> id;
  if (answer.kind == Answer::Kind::Picked) id = std::move(answer.id);
  if (auto r = runtime::host::popup_menu_pick(rt, std::move(id)); !r) {
    base::log_line("quon: ", r.error().message());
    (void)runtime::host::popup_menu_pick(rt, std::nullopt);
  }
  return true;
}

bool popup_menu_host(Presenter& presenter, runtime::Core& rt,
                     const std::shared_ptr<ak::NSView>& view, bool defer) {
  bool any = false;
  // A callback that asks again for each cancel cannot keep the step going for ever: what is
  // left waits for the next step.
  for (int round = 0; round < runtime::host::kPopupStopRounds; ++round) {
    const auto& queue = rt.turn_state.popup_queue;
    if (view && defer && !rt.host_state.popup_open && !queue.empty() &&
        (rt.turn_state.dirty || rt.turn_state.relayout) && queue.front()->anchor.key())
      return true;
    runtime::host::PopupShow next = runtime::host::show_popup_menu(rt);
    if (next.kind == runtime::host::PopupShow::Kind::Nothing) return any;
    any = true;
    if (next.kind == runtime::host::PopupShow::Kind::Shown && view) {
      auto session = element::Rc<Session>::make();
      if (macos::show(view, *next.show, session, presenter.waker())) {
        presenter.hold(std::move(session));
        return true;
      }
    }
    (void)runtime::host::popup_menu_pick(rt, std::nullopt);
  }
  return any;
}

}  // namespace quon::platform::popup_menu
