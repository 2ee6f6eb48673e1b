// URLs the system hands the application (its URL scheme opened from elsewhere): one
// process-wide inbox behind the framework's get-URL Apple-event handler. While the event loop
// starts up, URLs are collected until the main window listens; afterwards each URL goes to the
// first listener, or nowhere.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace quon::platform::open_url {

// One incoming URL, its text as delivered.
struct Link {
  std::string text;
};

namespace incoming {

// Called with each URL on the main thread; queues it for the application and returns.
using Listener = std::function<void(Link)>;

// One registration; destroying it unregisters the listener (the system handler stays).
class Listening {
 public:
  explicit Listening(uint64_t id) : id_(id) {}
  Listening(Listening&& other) noexcept : id_(std::exchange(other.id_, std::nullopt)) {}
  Listening& operator=(Listening&& other) noexcept;
  Listening(const Listening&) = delete;
  Listening& operator=(const Listening&) = delete;
  ~Listening();

 private:
  std::optional<uint64_t> id_;
};

// What installs the system handler.
class Glue {
 public:
  virtual ~Glue() = default;
  // Whether the handler is installed now.
  virtual bool install() = 0;
};

// The get-URL handler of this platform: a QuonOpenUrlHandler object answering
// handleGetURLEvent:withReplyEvent:, registered with the Apple Event Manager (main thread only).
class Native final : public Glue {
 public:
  bool install() override;
  // Unregisters the get-URL handler (main thread only).
  static void remove();
};

// Registers the listener (installing the handler when needed) and hands it the URLs collected
// so far, in arrival order; none without a listener or when the handler cannot be installed.
std::optional<Listening> listen(Listener listener);

// The handler's delivery: to the first listener; with none, collected while collecting, else
// dropped.
void push_url(Link link);
// When the event loop is created: installs the handler and starts collecting, unless another
// get-URL handler is registered.
void start();
// Once the event loop has resumed and its windows exist: drops what was collected and removes
// the handler when nobody listens.
void end_launch();

}  // namespace incoming
}  // namespace quon::platform::open_url
