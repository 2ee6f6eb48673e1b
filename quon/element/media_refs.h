// The media records an element's visual part refers to. The media code owns what is behind
// these handles; the element only holds and shares them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include "quon/element/vocabulary.h"

namespace quon::media {
struct Frame;               // a mutex-guarded RGBA frame or decoded mip chain
struct NativeSurfaceState;  // a mutex-guarded native surface
}  // namespace quon::media

namespace quon::element::live {
struct Source;
}  // namespace quon::element::live

namespace quon::element {

// A shared, changeable RGBA pixel source: clones share the frame and the live source that
// wakes the views showing it; `id` is unique in the process. The media code makes and sets it.
struct Pixels {
  std::shared_ptr<media::Frame> frame;
  std::shared_ptr<live::Source> source;
  uint64_t id = 0;
};

struct NativeSurface {
  std::shared_ptr<media::NativeSurfaceState> state;
  std::array<uint8_t, 4> settings{};
};

}  // namespace quon::element
