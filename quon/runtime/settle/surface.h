// What the settle stage is told about the surface its frames go to: where paint places images,
// whether text colours are encoded for sRGB, and the text flights a change of scale ends.
#pragma once

#include <memory>
#include <utility>

#include "quon/runtime/core.h"
#include "quon/runtime/settle/settle_state.h"

namespace quon::runtime::settle {

// Paint places images in `atlas`, whose frame ends with each settle step; none: no images.
inline void use_image_atlas(Core& rt, std::shared_ptr<media::ImageAtlas> atlas) {
  settle::own(rt).image_atlas = std::move(atlas);
}

// Text colours are encoded for an sRGB surface, or not; true when that changed.
inline bool use_srgb_encoding(Core& rt, bool on) {
  return std::exchange(settle::own(rt).encode_srgb, on) != on;
}

// Drops the text flights in the air: the pixel scale they were captured at changed, or motion
// was reset.
inline void drop_text_flights(Core& rt) {
  settle::own(rt).text_flights.clear();
}

}  // namespace quon::runtime::settle
