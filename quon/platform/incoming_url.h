// URLs the system hands the application (its URL scheme opened from elsewhere): one
// process-wide inbox behind the native URL-event handler. A URL that arrives while nobody
// listens waits in the inbox for the first registration, as a launch by URL does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quon::platform::open_url::incoming {

using Callback = std::function<void(std::string url)>;

// One registration in the inbox; dropping it removes the registration.
class Listening {
 public:
  explicit Listening(uint64_t id) : id_(id) {}
  Listening(Listening&& other) noexcept : id_(std::exchange(other.id_, 0)) {}
  Listening& operator=(Listening&& other) noexcept;
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  ~Listening();

 private:
  uint64_t id_ = 0;
};

// Registers the callback, installing the native handler of URL events; the URLs waiting in
// the inbox go to it at once. None when the native handler cannot be installed.
std::optional<Listening> listen(Callback callback);

// What the native handler does with one URL: every registration hears it, in the order they
// registered; with none it waits in the inbox.
void deliver(std::string url);

}  // namespace quon::platform::open_url::incoming
