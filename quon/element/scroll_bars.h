// The scroll-bar style the platform reads, and the thread-local one that views are built
// under, with the id of the runtime's scroll-bar host that entered it. The memo scope hashes
// the style, not the host, into the environment fingerprint.
#pragma once

#include <cstdint>
#include <optional>

namespace quon::element::scroll_bars {

// When scroll bars show.
enum class Show : uint8_t { Automatic = 0, WhenScrolling = 1, Always = 2 };

struct Style {
  bool overlay = true;  // overlay scrollers rather than legacy ones
  bool paging = false;  // a click in the track pages rather than jumps to the spot
  Show show = Show::WhenScrolling;
  friend bool operator==(const Style&, const Style&) = default;
};

std::optional<Style> current();
// The host id of the scope in force; 0 outside every scope.
uint64_t current_host();

// Sets the style and host for its lifetime and restores the previous ones when dropped; scopes
// nest.
class Scope {
 public:
  explicit Scope(std::optional<Style> style, uint64_t host = 0);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<Style> previous_;
  uint64_t previous_host_ = 0;
};

}  // namespace quon::element::scroll_bars
