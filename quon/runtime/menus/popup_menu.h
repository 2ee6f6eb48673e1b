// Pop-up menus as the runtime queues them: the menu with its items, where it opens, and the
// one-shot callback that learns the pick. The native presenter is the platform's; here it only
// holds what the host needs to stop it and to hand its pick back.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quon/element/callable.h"
#include "quon/element/states.h"

namespace quon::element::el::tx {
struct Tx;
}  // namespace quon::element::el::tx

namespace quon::runtime::menus {

struct Item {
  std::string id;
  std::string title;
  bool enabled = true;
};

struct PopupMenu {
  std::vector<Item> items;
  const Item* find(std::string_view id) const;
};

// Where the menu opens: an element's key with a point inside it (points), or a window point.
struct Anchor {
  std::optional<std::string> key;
  float x = 0, y = 0;
};

struct Request {
  using Callback = Fn<void(States, std::optional<std::string>, el::tx::Tx&)>;
  PopupMenu menu;
  Anchor anchor;
  std::optional<Callback> callback;  // taken when the request is answered

  // An empty menu cannot be shown.
  bool validate() const { return !menu.items.empty(); }
};

struct PopupMenuError {
  enum class Kind : uint8_t { NotOpen, NoSuchItem, Disabled };
  Kind kind = Kind::NotOpen;
  std::string id;
  std::string message() const;
};

// The native pop-up presenter of one window: whether it shows a menu, and the pick the platform
// left for the host to deliver (the inner none is a dismissal).
struct Presenter {
  bool showing = false;
  std::optional<std::optional<std::string>> pick;
  uint64_t stops = 0;

  // Closes the shown menu; a pick not yet delivered is dropped with it.
  void stop() {
    showing = false;
    pick.reset();
    ++stops;
  }
};

}  // namespace quon::runtime::menus
