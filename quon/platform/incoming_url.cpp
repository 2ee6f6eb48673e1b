// The process-wide inbox of incoming URLs.
#include "quon/platform/incoming_url.h"

#include <map>
#include <mutex>
#include <utility>

#include "os/appkit/main_menu.h"

namespace quon::platform::open_url::incoming {

namespace {

struct Inbox {
  std::mutex mutex;
  std::map<uint64_t, Callback> listeners;
  std::vector<std::string> waiting;
  uint64_t next = 1;
};

Inbox& inbox() {
  static Inbox* box = new Inbox;  // never destroyed: the handler may run during exit
  return *box;
}

void remove(uint64_t id) {
  if (id == 0) return;
  Inbox& box = inbox();
  std::lock_guard lock(box.mutex);
  box.listeners.erase(id);
}

}  // namespace

Listening& Listening::operator=(Listening&& other) noexcept {
  if (this != &other) {
    remove(id_);
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

Listening::~Listening() {
  remove(id_);
}

std::optional<Listening> listen(Callback callback) {
  if (!callback) return std::nullopt;
  if (!os::appkit::set_url_event_handler([](std::string url) { deliver(std::move(url)); }))
    return std::nullopt;
  Inbox& box = inbox();
  std::vector<std::string> waiting;
  uint64_t id = 0;
  {
    std::lock_guard lock(box.mutex);
    id = box.next++;
    box.listeners.emplace(id, callback);
    waiting = std::exchange(box.waiting, {});
  }
  for (std::string& url : waiting)
    callback(std::move(url));
  return Listening(id);
}

void deliver(std::string url) {
  Inbox& box = inbox();
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(box.mutex);
    if (box.listeners.empty()) {
      box.waiting.push_back(std::move(url));
      return;
    }
    for (const auto& [id, callback] : box.listeners)
      callbacks.push_back(callback);
  }
  for (const Callback& callback : callbacks)
    callback(url);
}

}  // namespace quon::platform::open_url::incoming
