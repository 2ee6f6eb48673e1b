// Memoised elements made by hand, as `el::memo` keeps them and hands them back on a hit, for the
// tests and benchmarks that commit memoised rows under ids of their own choosing.
#pragma once

#include <cstdint>
#include <utility>

#include "quon/element/el.h"
#include "quon/element/memo.h"

namespace quon::runtime::testing {

// `row` kept as a memo with the given id: its children move into the shared part.
inline Rc<quon::memo::Built> memoise(El row, uint64_t id) {
  return quon::memo::keep(std::move(row), id);
}

// The element a memo hit on `built` hands to the view.
inline El memo_hit(const Rc<quon::memo::Built>& built) {
  return quon::memo::hit(built);
}

}  // namespace quon::runtime::testing
