// Live values bound to an element. Placeholder holding only what the element needs; the live
// values issue replaces this file with sources, bindings, live texts and wake handles.
#pragma once

#include <cstdint>
#include <memory>

namespace quon::live {

// Written from any thread, so shared through an atomically counted pointer.
struct Source {};

// One property of an element bound to a source.
struct Binding {
  uint8_t kind = 0;
  std::shared_ptr<Source> source;
};

}  // namespace quon::live
