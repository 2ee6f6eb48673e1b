// Memoised elements made by hand, as a memo builds them and hands them back on a hit, for the
// tests and benchmarks that commit memoised rows.
#pragma once

#include <cstdint>
#include <utility>

#include "quon/element/el.h"
#include "quon/element/memo.h"

namespace quon::runtime::testing {

// `row` kept as a memo with the given id: its children move into the shared part.
inline Rc<quon::memo::Built> memoise(El row, uint64_t id) {
  quon::memo::Shared shared;
  shared.children = std::move(row.children_);
  row.children_.clear();
  row.memo_shared = Rc<quon::memo::Shared>::make(std::move(shared));
  quon::memo::Built built;
  built.el = std::move(row);
  built.id = id;
  return Rc<quon::memo::Built>::make(std::move(built));
}

// The element a memo hit on `built` hands to the view.
inline El memo_hit(const Rc<quon::memo::Built>& built) {
  El e = built->el.clone();
  e.memo_built = built;
  return e;
}

}  // namespace quon::runtime::testing
