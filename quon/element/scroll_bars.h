// The thread-local scroll-bar style that views are built under, with the id of the runtime's
// scroll-bar host that entered it: absent, or the three bytes the platform reads (overlay,
// paging, show). The memo scope hashes the style, not the host, into the environment
// fingerprint.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace quon::element::scroll_bars {

using Style = std::array<uint8_t, 3>;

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
