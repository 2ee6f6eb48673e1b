// The process-wide inbox of incoming URLs and the get-URL handler that fills it.
#include "quon/platform/incoming_url.h"

#include <any>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/log.h"
#include "os/appkit/apple_event.h"
#include "os/appkit/object_runtime.h"
#include "os/dispatch/main_queue.h"

namespace quon::platform::open_url::incoming {

namespace {

constexpr const char* kHandlerClass = "QuonOpenUrlHandler";
constexpr const char* kHandlerSelector = "handleGetURLEvent:withReplyEvent:";

struct Inbox {
  std::mutex mutex;
  std::vector<std::pair<uint64_t, std::shared_ptr<const Listener>>> listeners;
  std::optional<std::vector<Link>> pending;  // present while collecting
  bool installed = false;
  uint64_t next_id = 0;
};

Inbox& inbox() {
  static Inbox* box = new Inbox;  // never destroyed: the handler may run during exit
  return *box;
}

void handle_get_url(const os::appkit::AppleEventDescriptor* event) {
  if (!event) return;
  const auto direct = event->param_descriptor_for_keyword(os::appkit::kKeyDirectObject);
  if (!direct || !direct->string_value()) return;
  push_url(Link{*direct->string_value()});
}

// The handler object, its class registered (or found) on first use; kept for the process.
std::shared_ptr<os::appkit::Object> handler_object() {
  static std::shared_ptr<os::appkit::Object>* instance = [] {
    namespace objc = os::appkit::objc;
    std::shared_ptr<os::appkit::Class> cls = objc::get_class(kHandlerClass);
    if (!cls) {
      cls = objc::allocate_class_pair(objc::ns_object(), kHandlerClass);
      if (!cls) return static_cast<std::shared_ptr<os::appkit::Object>*>(nullptr);
      objc::class_add_method(
          *cls, kHandlerSelector, [](os::appkit::Object&, std::vector<std::any> args) -> std::any {
            // Nothing thrown here may reach the system's event dispatch.
            try {
              const auto* event =
                  args.empty() ? nullptr
                               : std::any_cast<const os::appkit::AppleEventDescriptor*>(args[0]);
              handle_get_url(event);
            } catch (...) {
              base::log_line("quon: ", "open-url handler panicked");
            }
            return {};
          });
      objc::register_class_pair(cls);
    }
    return new std::shared_ptr<os::appkit::Object>(std::make_shared<os::appkit::Object>(cls));
  }();
  return instance ? *instance : nullptr;
}

void remove_listener(uint64_t id) {
  Inbox& box = inbox();
  std::lock_guard lock(box.mutex);
  std::erase_if(box.listeners, [id](const auto& l) { return l.first == id; });
}

}  // namespace

bool Native::install() {
  if (!os::dispatch::is_main()) return false;
  const std::shared_ptr<os::appkit::Object> handler = handler_object();
  if (!handler) return false;
  os::appkit::AppleEventManager* manager = os::appkit::AppleEventManager::shared();
  if (!manager) return false;
  manager->set_event_handler(handler, kHandlerSelector, os::appkit::kInternetEventClass,
                             os::appkit::kAEGetURL);
  return true;
}

void Native::remove() {
  if (!os::dispatch::is_main()) return;
  if (auto* manager = os::appkit::AppleEventManager::shared())
    manager->remove_event_handler(os::appkit::kInternetEventClass, os::appkit::kAEGetURL);
}

Listening& Listening::operator=(Listening&& other) noexcept {
  if (this != &other) {
    if (id_) remove_listener(*id_);
    id_ = std::exchange(other.id_, std::nullopt);
  }
  return *this;
}

Listening::~Listening() {
  if (id_) remove_listener(*id_);
}

std::optional<Listening> listen(Listener listener) {
  if (!listener) return std::nullopt;
  Inbox& box = inbox();
  std::vector<Link> collected;
  auto shared = std::make_shared<const Listener>(std::move(listener));
  uint64_t id = 0;
  {
    std::lock_guard lock(box.mutex);
    if (!box.installed) {
      if (!Native().install()) return std::nullopt;
      box.installed = true;
    }
    id = box.next_id++;
    box.listeners.emplace_back(id, shared);
    if (box.pending) collected = std::move(*box.pending);
    box.pending.reset();
  }
  for (Link& link : collected)
    (*shared)(std::move(link));
  return Listening(id);
}

void push_url(Link link) {
  Inbox& box = inbox();
  std::shared_ptr<const Listener> first;
  {
    std::lock_guard lock(box.mutex);
    if (box.listeners.empty()) {
      if (box.pending) box.pending->push_back(std::move(link));
      return;
    }
    first = box.listeners.front().second;
  }
  // Called unlocked: a listener may register or unregister listeners.
  (*first)(std::move(link));
}

void start() {
  Inbox& box = inbox();
  std::lock_guard lock(box.mutex);
  if (box.installed) return;
  if (os::appkit::ae_get_event_handler(os::appkit::kInternetEventClass, os::appkit::kAEGetURL,
                                       false) == 0)
    return;  // another component's handler stays
  if (!Native().install()) return;
  box.installed = true;
  box.pending.emplace();
}

void end_launch() {
  Inbox& box = inbox();
  std::lock_guard lock(box.mutex);
  box.pending.reset();
  if (box.installed && box.listeners.empty()) {
    Native::remove();
    box.installed = false;
  }
}

}  // namespace quon::platform::open_url::incoming
