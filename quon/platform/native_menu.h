// The application's menus in the native menu bar: the model the application declares (kept in
// its shared record under a lock of its own), its validation, the bar brought up to date when
// the model's generation moves, the standard application, Edit and Window menus, and the
// activation of an item by id or title, which queues the item's handler as an update.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/states.h"
#include "quon/element/tx.h"

namespace os::appkit {
class NSWindow;
}

namespace quon::platform::native_menu {

// An item's handler, and an update queued on the application: runs on the application state
// with a fresh sink; true when it changed the state.
using Handler = std::function<bool(States, Tx&)>;

struct Item {
  std::string id;
  std::string title;
  bool enabled = true;
  Handler handler;
};

struct Menu {
  std::string title;
  std::vector<Item> items;
};

struct MenuError {
  enum class Kind : uint8_t { NoSuchItem, Disabled, Ambiguous, DuplicateId };
  Kind kind = Kind::NoSuchItem;
  std::string item;  // the id or title asked for, or the repeated id
  std::string message() const;
};

// The application's menu model. The lock is its own; no handler runs while it is held.
struct Model {
  mutable std::mutex mutex;
  std::vector<Menu> menus;
  uint64_t generation = 1;
  bool set = false;       // a window registered the menus
  bool set_flag = false;  // the flag it registered them with
  bool standard = false;  // the standard menus lead the bar
  std::string app_name;   // the application menu's title

  // Replaces the declared menus; the generation moves on.
  void declare(std::vector<Menu> declared);
};

// One window's view of the bar: the generation it last built.
struct State {
  uint64_t built = 0;
};

// The errors of declared menus: an item id used twice.
std::vector<MenuError> validate(const std::vector<Menu>& menus);

// Marks the model as registered by a window, with the flag, and brings the bar up to date.
void set_menus(Model& model, State& state, bool flag);
// Rebuilds the native bar when the model's generation moved since `state` last built it;
// prints "quon: {}" for each menu error.
void sync_native(Model& model, State& state);
// Finds the item whose id, else whose title, is `item` and queues its handler through
// `queue`; the queued update does nothing when the menus changed before it ran.
std::expected<void, MenuError> activate_item(const std::shared_ptr<Model>& model,
                                             std::string_view item,
                                             const std::function<void(Handler)>& queue);
// Forgets the declared menus; the bar keeps the standard menus when they were installed.
void clear_menus(Model& model);

// One window's registration of the menus: dropping it clears the model.
class Guard {
 public:
  explicit Guard(std::shared_ptr<Model> model) : model_(std::move(model)) {}
  Guard(Guard&&) = default;
  Guard& operator=(Guard&&) = default;
  ~Guard() {
    if (model_) clear_menus(*model_);
  }

 private:
  std::shared_ptr<Model> model_;
};

namespace standard_macos {
// The application menu (About, Hide, Quit), Edit and Window menus lead the bar; with `flag`
// clear they are left out.
void install(Model& model, bool flag);
// A newly created window adopts the standard menus when the application has no bar yet; a bar
// the application set is kept.
void adopt(os::appkit::NSWindow& window);
}  // namespace standard_macos

}  // namespace quon::platform::native_menu
