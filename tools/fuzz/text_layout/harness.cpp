// Text layout of arbitrary bytes: two bytes choose the width, one the wrapping and alignment,
// the rest is the text. The lines tile the text in order.
#include <cmath>
#include <memory>

#include "quon/text/text_system.h"
#include "tools/fuzz/common/harness.h"

namespace {

quon::text::TextSystem& system() {
  static std::unique_ptr<quon::text::TextSystem> ts = [] {
    auto file = quon::text::load_font_file("/usr/share/fonts/opentype/inter/Inter-Regular.otf");
    if (!file) fuzz::fail("the test font is missing");
    std::vector<quon::text::FontFile> files{*file};
    return std::make_unique<quon::text::TextSystem>(
        files, "Inter", "ui-monospace", quon::text::TextSystemOptions{.system_fallback = false});
  }();
  return *ts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const quon::text::Font font;
  quon::text::LayoutRequest r;
  r.text = fuzz::as_text(data + 3, size - 3);
  r.font = &font;
  r.scale = 1 + (data[2] >> 6);
  r.max_width = static_cast<float>(data[0] | (data[1] << 8)) / 8;
  r.has_limit = data[2] & 1;
  r.wrap = data[2] & 2;
  static constexpr uint8_t kAligns[] = {quon::text::kAlignStart, quon::text::kAlignEnd,
                                        quon::text::kAlignCenter, quon::text::kAlignJustify};
  r.align = kAligns[(data[2] >> 2) & 3];
  auto layout = (data[2] & 16) ? system().layout_uncached(r) : system().layout_cached(r);
  if (!layout) return 0;
  uint32_t at = 0;
  for (const auto& line : layout->lines) {
    if (line.start != at || line.end < line.start) fuzz::fail("lines do not tile the text");
    at = line.end;
  }
  if (!layout->lines.empty() && at != r.text.size()) fuzz::fail("the lines end before the text");
  if (!std::isfinite(layout->width) || !std::isfinite(layout->height)) {
    fuzz::fail("a layout size is not finite");
  }
  return 0;
}
