#include "quon/runtime/paint/image.h"

#include <algorithm>

#include "quon/media/image_atlas.h"
#include "quon/media/pixels.h"
#include "quon/runtime/core.h"
#include "quon/runtime/paint/cache_layers.h"
#include "quon/runtime/paint/paint_state.h"
#include "quon/runtime/settle/settle_state.h"
#include "quon/text/text_system.h"

namespace quon::runtime::paint {

std::optional<Instance> image_instance(media::ImageAtlas& atlas, const Node& n,
                                       const ContentPaint& c) {
  if (!n.visual || !n.visual->pixels || c.opacity <= 0.0005f) return std::nullopt;
  const Pixels& pixels = *n.visual->pixels;
  const auto size = media::pixels_size(pixels);
  if (size.first == 0 || size.second == 0) return std::nullopt;
  const std::array<float, 4> box{c.origin[0], c.origin[1], std::max(c.far[0] - c.origin[0], 0.0f),
                                 std::max(c.far[1] - c.origin[1], 0.0f)};
  const media::Fitted f = media::fit_in(n.visual->fit, false, media::PixelsAlign::Center,
                                        media::PixelsAlign::Center, box, size, image_snap_blend(c));
  const float du = f.crop[2] - f.crop[0], dv = f.crop[3] - f.crop[1];
  if (!(du > 0) || !(dv > 0) || !(f.rect[2] > 0) || !(f.rect[3] > 0)) return std::nullopt;
  const auto placed = atlas.place(pixels, f.rect[2] / du, f.rect[3] / dv);
  if (!placed) return std::nullopt;
  return image_record({f.rect, f.crop}, {placed->texels, placed->page, placed->from_decoded},
                      uint8_t(n.visual->fit), c.radii, c.opacity, c.clip, c.fade_widths);
}

void paint_image(Core& rt, const Node& n, const ContentPaint& c) {
  if (!rt.settle_state.image_atlas) return;
  if (auto in = image_instance(*rt.settle_state.image_atlas, n, c)) {
    // A cached layer's key follows the source and its version: new pixels record it anew.
    const auto [id, version] = media::signature(*n.visual->pixels);
    cache_layer::note_image(rt, id * 0x9E3779B97F4A7C15ull ^ version);
    paint::own(rt).shown_pixels.emplace_back(*n.visual->pixels, version);
    paint::own(rt).paint.push_back(*in);
  }
}

paint_helpers::PlaceImage inline_images(Core& rt) {
  if (!rt.settle_state.image_atlas || !rt.text) return {};
  return [&rt](uint32_t entry, float w, float h) -> std::optional<paint_helpers::ImagePlace> {
    const text::InlineImage* image = rt.text->inline_image(entry);
    if (!image) return std::nullopt;
    const auto placed = rt.settle_state.image_atlas->place_inline(*image, w, h);
    if (!placed) return std::nullopt;
    cache_layer::note_image(rt, image->id);
    return paint_helpers::ImagePlace{placed->texels, placed->page, placed->from_decoded};
  };
}

}  // namespace quon::runtime::paint
