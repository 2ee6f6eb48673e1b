// The shared record's requests and waker; every wake happens after the main lock is released,
// and the waker itself is called after its own lock is released, so a waker may take either.
#include "quon/app/shared.h"

namespace quon::app {

Shared::Shared() {
  std::lock_guard lock(menus->mutex);
  menus->queue = [this](platform::native_menu::Handler action) { with(Update(std::move(action))); };
}

Shared::~Shared() {
  std::lock_guard lock(menus->mutex);
  menus->queue = nullptr;
}

void Shared::set_title(std::string title) {
  std::lock_guard lock(title_mutex_);
  if (!title_) title_ = std::move(title);
}

std::optional<std::string> Shared::title() const {
  std::lock_guard lock(title_mutex_);
  return title_;
}

void Shared::with(Update update) {
  request([&](Requests& r) { r.updates.push_back(std::move(update)); });
}

void Shared::open(std::optional<std::string> text) {
  request([&](Requests& r) {
    r.visibility = Visibility{Visibility::Kind::Open, std::move(text)};
    r.pending_check = false;
  });
}

void Shared::show() {
  request([](Requests& r) { r.visibility = Visibility{Visibility::Kind::Show, {}}; });
}

void Shared::hide() {
  request([](Requests& r) { r.visibility = Visibility{Visibility::Kind::Hide, {}}; });
}

void Shared::close() {
  request([](Requests& r) { r.visibility = Visibility{Visibility::Kind::Close, {}}; });
}

void Shared::place(Placement placement) {
  request([&](Requests& r) { r.placement = placement; });
}

void Shared::move_to(int32_t x, int32_t y) {
  request([&](Requests& r) { r.origin = std::pair{x, y}; });
}

void Shared::focus() {
  request([](Requests& r) { r.focus_request = true; });
}

void Shared::request_check() {
  request([](Requests& r) { r.pending_check = true; });
}

void Shared::set_dock_icon(bool shown) {
  request([&](Requests& r) { r.dock_icon = shown; });
}

void Shared::quit() {
  quitting.store(true);
  request([](Requests& r) { r.quit = true; });
}

void Shared::wake_runtime() {
  request([](Requests& r) { r.runtime_wake = true; });
}

void Shared::set_waker(Waker waker) {
  {
    std::lock_guard lock(waker_mutex_);
    waker_ = std::make_shared<const Waker>(std::move(waker));
  }
  wake();
}

void Shared::wake() const {
  std::shared_ptr<const Waker> waker;
  {
    std::lock_guard lock(waker_mutex_);
    waker = waker_;
  }
  if (waker && *waker) (*waker)();
}

void Shared::push_update(Update update) {
  std::lock_guard lock(mutex_);
  requests_.updates.push_back(std::move(update));
}

std::vector<Update> Shared::take_updates() {
  std::lock_guard lock(mutex_);
  return std::exchange(requests_.updates, {});
}

bool Shared::has_pending() const {
  std::lock_guard lock(mutex_);
  const Requests& r = requests_;
  return r.visibility || r.placement || r.origin || r.focus_request || r.pending_check ||
         !r.updates.empty();
}

platform::service::QueueUpdate shortcut_queue(const std::shared_ptr<Shared>& shared) {
  return [weak = std::weak_ptr<Shared>(shared)](platform::service::Update update) {
    const std::shared_ptr<Shared> live = weak.lock();
    if (!live) return false;
    live->with(std::move(update));
    return true;
  };
}

}  // namespace quon::app
