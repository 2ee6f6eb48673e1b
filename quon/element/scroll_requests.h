// What a handler asks of scrolling through its sink: reveals of keyed elements and
// programmatic scrolls, which the frame turn applies once the tree they name is laid out.
#pragma once

#include <array>
#include <optional>
#include <string>

namespace quon::element::el::tx {

// (duration in seconds, bounce) of a spring that overrides the default transition springs.
using SpringPair = std::array<float, 2>;

// A request to bring the element named by a key into its scroll viewport's view, optionally
// only among elements whose parent lies in a scope.
struct ScrollReveal {
  std::string key;
  std::optional<std::string> scope;
  bool center = false;  // centre it instead of the least scroll that shows it
  bool smooth = false;  // glide there instead of jumping
  friend bool operator==(const ScrollReveal&, const ScrollReveal&) = default;
};

// A programmatic scroll of the viewport that holds the keyed element: to the given offsets
// (points), or with `to_top` so that the element's top sits `y` (0 when absent) below the
// viewport's top. A spring makes the offsets glide instead of jump.
struct ScrollRequest {
  std::string key;
  std::optional<float> x, y;
  std::optional<SpringPair> spring;
  bool to_top = false;
  friend bool operator==(const ScrollRequest&, const ScrollRequest&) = default;
};

}  // namespace quon::element::el::tx
