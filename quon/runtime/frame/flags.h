// The turn's bit words: the causes of a commit, the reasons for another frame and the frame's
// request flags. The words keep their numeric values: the traces print commit causes by bit.
#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

namespace quon::runtime::frame {

// Why a commit ran, one bit each.
enum class Cause : uint16_t {
  None = 0,
  Poll = 1,       // the poll hook or the stage reported a change
  Input = 2,      // a handler reported a change
  Layout = 4,     // a quiet notice reported a change
  Read = 8,       // layout reads went stale
  Dirty = 16,     // the tree was marked dirty
  Relayout = 32,  // a relayout was asked for
  Settle = 64,    // a commit was forced
  Virtual = 128,  // a virtual list needs a new row window
  Route = 256,    // committed before an action that must see the rebuilt tree
  Instant = 512,  // a later commit of the turn jumped
};

// Why another frame is wanted.
enum class Reason : uint16_t {
  None = 0,
  Live = 256,     // live values changed
  Virtual = 512,  // a virtual list still needs a window
};

// The frame's request flags.
enum class Flag : uint16_t {
  None = 0,
  LaterJump = 0x200,  // a later commit jumped
};

template <typename E>
concept BitWord = std::is_same_v<E, Cause> || std::is_same_v<E, Reason> || std::is_same_v<E, Flag>;

template <BitWord E>
constexpr E operator|(E a, E b) {
  return E(std::to_underlying(a) | std::to_underlying(b));
}
template <BitWord E>
constexpr E operator&(E a, E b) {
  return E(std::to_underlying(a) & std::to_underlying(b));
}
template <BitWord E>
constexpr E& operator|=(E& a, E b) {
  return a = a | b;
}
// Whether any bit of b is set in a.
template <BitWord E>
constexpr bool has(E a, E b) {
  return (std::to_underlying(a) & std::to_underlying(b)) != 0;
}

}  // namespace quon::runtime::frame
