// Evidence of a recording: a text dump of its tracks and a contact sheet of the frames around
// one frame (raster, outlines, colour swatches).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quon/motion_gate/recording.h"

namespace quon::motion_gate::check::evidence {

// Every track whose key holds `filter`, with its samples in [from, to).
std::string dump(const Recording& rec, std::string_view filter, uint64_t from, uint64_t to);

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;  // rows packed, three bytes a pixel
};

// Frames F − 4 … F + 4 that were recorded, a quarter of the viewport each.
Image sheet(const Recording& rec, uint64_t frame, std::string_view filter);

}  // namespace quon::motion_gate::check::evidence
