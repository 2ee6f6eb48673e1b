// Where a virtual list's rows come from when the list builds them itself: a row count, the key
// of a row index and the row element of an index, each read against the application's state.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "quon/element/el.h"
#include "quon/element/states.h"
#include "quon/element/vocabulary.h"

namespace quon::element {

struct RowSource {
  std::function<uint64_t(StatesRef)> count;
  std::function<std::string(StatesRef, uint64_t)> key;
  std::function<El(StatesRef, uint64_t)> build;

  // A source over callables written against the application's own state type: count(state),
  // key(state, index) and build(state, index).
  template <class C, class K, class B>
  static Rc<RowSource> of(C count, K key, B build) {
    RowSource s;
    s.count = StatesRef::call_handler(std::move(count));
    s.key = [k = StatesRef::call_handler(std::move(key))](StatesRef st, uint64_t i) mutable {
      return std::string(k(st, i));
    };
    s.build = StatesRef::call_handler(std::move(build));
    return Rc<RowSource>::make(std::move(s));
  }
};

}  // namespace quon::element
