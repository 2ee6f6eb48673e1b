// The image of a node's content: its pixels fitted into the content box, placed in the
// image atlas at the size they are drawn, and drawn as one image record.
#pragma once

#include <optional>

#include "quon/runtime/paint/content.h"
#include "quon/runtime/paint/paint_helpers.h"

namespace quon::media {
class ImageAtlas;
}  // namespace quon::media

namespace quon::runtime {
struct Node;
}  // namespace quon::runtime

namespace quon::runtime::paint {

// The node's image record; none when the node has no pixels, the pixels are empty or the
// atlas gives them no place.
std::optional<Instance> image_instance(media::ImageAtlas& atlas, const Node& n,
                                       const ContentPaint& c);

// Places the text system's inline images in the runtime's image atlas (none without one);
// an image placed inside a recording cache layer joins the layer's key.
paint_helpers::PlaceImage inline_images(Core& rt);

// Appends the node's image record to the runtime's paint list, when it has one.
void paint_image(Core& rt, const Node& n, const ContentPaint& c);

}  // namespace quon::runtime::paint
