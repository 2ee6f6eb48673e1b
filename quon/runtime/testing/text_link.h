// A link as a text specification holds it, for the tests of link hits, focus, paint and the
// accessibility tree.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "quon/text/span.h"

namespace quon::runtime::testing {

// A link to `target` over the source bytes [start, end).
inline text::Link text_link(std::string target, uint32_t start, uint32_t end) {
  text::Link l;
  l.target = std::move(target);
  l.role = "link";
  l.start = start;
  l.end = end;
  return l;
}

}  // namespace quon::runtime::testing
