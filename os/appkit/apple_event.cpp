// The simulated Apple Event Manager: one process-wide handler table.
#include "os/appkit/apple_event.h"

#include <any>
#include <mutex>
#include <utility>

namespace os::appkit {

namespace {

struct InstalledHandler {
  std::shared_ptr<Object> object;
  std::string selector;
};

struct AppleEvents {
  std::mutex mutex;
  std::map<std::pair<uint32_t, uint32_t>, InstalledHandler> handlers;
  bool missing = false;
};

AppleEvents& apple_events() {
  static AppleEvents* a = new AppleEvents;  // never destroyed: handlers may run during exit
  return *a;
}

}  // namespace

std::shared_ptr<const AppleEventDescriptor> AppleEventDescriptor::param_descriptor_for_keyword(
    uint32_t keyword) const {
  auto it = params_.find(keyword);
  return it == params_.end() ? nullptr : it->second;
}

void AppleEventDescriptor::set_param(uint32_t keyword,
                                     std::shared_ptr<const AppleEventDescriptor> value) {
  params_[keyword] = std::move(value);
}

AppleEventManager* AppleEventManager::shared() {
  static AppleEventManager manager;
  AppleEvents& a = apple_events();
  std::lock_guard lock(a.mutex);
  return a.missing ? nullptr : &manager;
}

void AppleEventManager::set_event_handler(std::shared_ptr<Object> handler, std::string selector,
                                          uint32_t event_class, uint32_t event_id) {
  AppleEvents& a = apple_events();
  std::lock_guard lock(a.mutex);
  a.handlers[{event_class, event_id}] = {std::move(handler), std::move(selector)};
}

void AppleEventManager::remove_event_handler(uint32_t event_class, uint32_t event_id) {
  AppleEvents& a = apple_events();
  std::lock_guard lock(a.mutex);
  a.handlers.erase({event_class, event_id});
}

int16_t ae_get_event_handler(uint32_t event_class, uint32_t event_id, bool system_handler) {
  if (system_handler) return kErrAEHandlerNotFound;
  AppleEvents& a = apple_events();
  std::lock_guard lock(a.mutex);
  return a.handlers.contains({event_class, event_id}) ? 0 : kErrAEHandlerNotFound;
}

namespace sim {

bool send_get_url_event(std::optional<std::string> text) {
  InstalledHandler handler;
  {
    AppleEvents& a = apple_events();
    std::lock_guard lock(a.mutex);
    auto it = a.handlers.find({kInternetEventClass, kAEGetURL});
    if (it == a.handlers.end()) return false;
    handler = it->second;
  }
  AppleEventDescriptor event;
  if (text)
    event.set_param(kKeyDirectObject, std::make_shared<AppleEventDescriptor>(std::move(text)));
  const AppleEventDescriptor reply;
  // Called outside the table's lock: a handler may install or remove handlers.
  handler.object->send(handler.selector,
                       {std::any(static_cast<const AppleEventDescriptor*>(&event)),
                        std::any(static_cast<const AppleEventDescriptor*>(&reply))});
  return true;
}

void set_apple_event_manager_missing(bool missing) {
  AppleEvents& a = apple_events();
  std::lock_guard lock(a.mutex);
  a.missing = missing;
}

}  // namespace sim

}  // namespace os::appkit
