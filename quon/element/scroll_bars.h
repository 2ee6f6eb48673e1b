// The thread-local scroll-bar style that views are built under: absent, or two bytes set by
// the platform code. The memo scope hashes it into the environment fingerprint.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include "quon/element/vocabulary.h"

namespace quon::element::scroll_bars {

using Style = std::array<uint8_t, 2>;

std::optional<Style> current();

// Sets the style for its lifetime and restores the previous one when dropped.
class Scope {
 public:
  explicit Scope(std::optional<Style> style);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  std::optional<Style> previous_;
};

}  // namespace quon::element::scroll_bars
