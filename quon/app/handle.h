// AppHandle: the application's handle on its shared record, usable from any thread before,
// during and after App::run. Every request is written under the record's main lock and the
// event loop is woken after the lock is released.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "quon/app/shared.h"

namespace quon::app {

class AppHandle {
 public:
  explicit AppHandle(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}

  // Queues an update written against the application's own state type:
  // bool(S&, Tx&), true when it changed the state.
  template <class F>
  void with(F update) {
    shared_->with(Update(States::call_handler(std::move(update))));
  }
  void open() { shared_->open(); }
  void show() { shared_->show(); }
  void hide() { shared_->hide(); }
  void close() { shared_->close(); }
  void place(Placement placement) { shared_->place(placement); }
  void move_to(int32_t x, int32_t y) { shared_->move_to(x, y); }
  void focus() { shared_->focus(); }
  void set_dock_icon(bool shown) { shared_->set_dock_icon(shown); }
  void quit() { shared_->quit(); }

  // Replaces the application's menu items; the main window's host brings the bar in step.
  void set_menus(std::vector<platform::native_menu::MenuItem> items) {
    shared_->menus->set_items(std::move(items));
    shared_->wake();
  }
  // Chooses a menu item by id or title, as the user would: its action runs as an update.
  std::expected<void, platform::native_menu::MenuError> activate_menu_item(std::string_view item) {
    return platform::native_menu::activate_item(shared_->menus, item);
  }

  bool main_visible() const { return shared_->main_visible.load(); }
  const std::shared_ptr<Shared>& shared() const { return shared_; }

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace quon::app
