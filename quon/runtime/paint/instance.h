// The paint list record: eight four-lane attributes, 128 bytes, uploaded to the GPU as is.
#pragma once

#include <array>
#include <cstdint>

namespace quon::runtime::paint {

struct Instance {
  std::array<float, 4> rect{};
  std::array<float, 4> radii{};
  std::array<float, 4> fill{};
  std::array<float, 4> border{};
  std::array<float, 4> params{};
  std::array<float, 4> uv{};
  std::array<float, 4> clip{};
  std::array<uint32_t, 4> fade{};
};
static_assert(sizeof(Instance) == 128);

// An open layer scope: the node that opened it, the index of its layer record in the paint
// list and the length of the surface list at that moment.
struct LayerScope {
  uint64_t owner = 0;
  uint32_t begin = 0;
  uint32_t surfaces = 0;
};

}  // namespace quon::runtime::paint
