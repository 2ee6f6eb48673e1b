// The frames both sides draw: a text window painted by the runtime (real glyph layouts and
// atlas), a field of translucent rounded boxes, and the application's own main window.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "quon/display/instance.h"
#include "quon/media/image_atlas.h"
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
  // The image atlas the records sample; frames without images have none.
  quon::media::ImagePages* images();
};

// Cards with shadows and borders holding lines of 13-point text and buttons, laid out to fill
// the window: about 5,000 records at 1920 x 1080.
std::unique_ptr<Scene> text_window(uint32_t width, uint32_t height);
// `count` rounded boxes, some with rings, every fill and ring translucent, over a dark clear.
std::unique_ptr<Scene> translucent(uint32_t width, uint32_t height, uint32_t count);

// The pages of the application's main window, as its headless runs show them.
enum class Page { Home, Styles, Dictionary };
const char* page_name(Page page);
// The application's main window (1024 x 768 points, its default size) on `page` at `scale`,
// built from the application's description over the mock backend and painted after its
// entrances settle: the real records with their layers, images and backdrop.
std::unique_ptr<Scene> main_window(Page page, float scale);

}  // namespace render_peer
