// The frames both sides draw: a text window painted by the runtime (real glyph layouts and
// atlas) and a field of translucent rounded boxes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "quon/display/instance.h"
#include "quon/text/atlas.h"

namespace quon::runtime {
class Core;
}

namespace render_peer {

struct Scene {
  uint32_t width = 0, height = 0;
  std::vector<quon::display::Instance> records;
  std::array<float, 4> clear{};  // linear for an sRGB target
  // The runtime that painted the frame owns the glyph atlas; frames without text use `own`.
  std::shared_ptr<quon::runtime::Core> runtime;
  quon::text::Atlas own;
  quon::text::Atlas& atlas();
};

// Cards with shadows and borders holding lines of 13-point text and buttons, laid out to fill
// the window: about 5,000 records at 1920 x 1080.
std::unique_ptr<Scene> text_window(uint32_t width, uint32_t height);
// `count` rounded boxes, some with rings, every fill and ring translucent, over a dark clear.
std::unique_ptr<Scene> translucent(uint32_t width, uint32_t height, uint32_t count);

}  // namespace render_peer
