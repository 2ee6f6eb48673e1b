// Memoised subtrees as an element carries them. Placeholder holding only what the element
// needs; the memoisation issue replaces this file with the scopes and the memo cache.
#pragma once

#include <cstdint>
#include <vector>

#include "quon/element/el.h"
#include "quon/element/rc.h"

namespace quon::memo {

struct Shared {
  std::vector<El> children;
  bool has_input = false;
  uint8_t subtree_flags = 0;
};

struct Built {
  El el;
  Rc<Shared> shared;
  uint64_t id = 0;
  uint64_t flatten_word = 0;
};

}  // namespace quon::memo
