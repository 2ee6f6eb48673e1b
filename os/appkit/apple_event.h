// The Apple Event Manager as the framework's URL handling uses it: NSAppleEventManager's
// handler table (an object and the selector it answers, per event class and id), the
// descriptors a handler reads the URL from, and AEGetEventHandler's look-up. The table belongs
// to the process: resetting the simulated desktop leaves it as it is.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "os/appkit/object_runtime.h"

namespace os::appkit {

constexpr uint32_t apple_event_code(const char (&text)[5]) {
  return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
         uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

inline constexpr uint32_t kInternetEventClass = apple_event_code("GURL");
inline constexpr uint32_t kAEGetURL = apple_event_code("GURL");
inline constexpr uint32_t kKeyDirectObject = apple_event_code("----");
inline constexpr int16_t kErrAEHandlerNotFound = -1717;

// NSAppleEventDescriptor: a string value and keyed parameters.
class AppleEventDescriptor {
 public:
  AppleEventDescriptor() = default;
  explicit AppleEventDescriptor(std::optional<std::string> string_value)
      : string_value_(std::move(string_value)) {}

  // paramDescriptorForKeyword:; nullptr when absent.
  std::shared_ptr<const AppleEventDescriptor> param_descriptor_for_keyword(uint32_t keyword) const;
  // stringValue; none when the descriptor holds no text.
  const std::optional<std::string>& string_value() const { return string_value_; }
  void set_param(uint32_t keyword, std::shared_ptr<const AppleEventDescriptor> value);

 private:
  std::optional<std::string> string_value_;
  std::map<uint32_t, std::shared_ptr<const AppleEventDescriptor>> params_;
};

// NSAppleEventManager. A handler's selector receives the event and the reply as
// `const AppleEventDescriptor*` arguments (either may be nullptr).
class AppleEventManager {
 public:
  // sharedAppleEventManager; nullptr when the system offers none.
  static AppleEventManager* shared();

  // setEventHandler:andSelector:forEventClass:andEventID:; replaces an earlier handler.
  void set_event_handler(std::shared_ptr<Object> handler, std::string selector,
                         uint32_t event_class, uint32_t event_id);
  // removeEventHandlerForEventClass:andEventID:.
  void remove_event_handler(uint32_t event_class, uint32_t event_id);
};

// AEGetEventHandler for the application's table (system_handler false) or the system's:
// 0 when a handler is installed, kErrAEHandlerNotFound otherwise.
int16_t ae_get_event_handler(uint32_t event_class, uint32_t event_id, bool system_handler);

namespace sim {
// Sends a get-URL event, its direct object the text (none: an event without one), to the
// installed handler on the calling thread; false when no handler is installed.
bool send_get_url_event(std::optional<std::string> text);
// Whether sharedAppleEventManager answers nil.
void set_apple_event_manager_missing(bool missing);
}  // namespace sim

}  // namespace os::appkit
