// Test fonts loaded by path, so that results never depend on what the machine discovers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quon/text/text_system.h"

namespace quon::text::testing {

inline const std::string kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";
inline const std::string kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kDejaVuMono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

inline FontFile font_file(const std::string& path) {
  auto f = load_font_file(path);
  EXPECT_TRUE(f.has_value()) << path;
  return f ? *f : nullptr;
}

// A text system over the given file with the system fallback off.
inline std::unique_ptr<TextSystem> make_system(const std::string& path, const std::string& family) {
  std::vector<FontFile> files{font_file(path)};
  return std::make_unique<TextSystem>(files, family, "ui-monospace",
                                      TextSystemOptions{.system_fallback = false});
}

inline LayoutRequest request(std::string_view text, const Font& font, float scale = 2) {
  LayoutRequest r;
  r.text = text;
  r.font = &font;
  r.scale = scale;
  return r;
}

inline std::string shown_range(std::string_view text, const LayoutLine& l) {
  return std::string(text.substr(l.start, l.end - l.start));
}

// A text system over one font file, and layouts of text at scale 2 in the default font.
class TextTest : public ::testing::Test {
 protected:
  explicit TextTest(const std::string& path = kInter, const std::string& family = "Inter")
      : ts(make_system(path, family)) {}

  // No limit when `width` is infinite.
  SharedLayout lay(std::string_view text, float width = INFINITY, bool wrap = true,
                   uint8_t align = kAlignStart) {
    LayoutRequest r = request(text, font, 2);
    r.max_width = width;
    r.has_limit = std::isfinite(width);
    r.wrap = wrap;
    r.align = align;
    return ts->layout_cached(r);
  }

  std::unique_ptr<TextSystem> ts;
  Font font;
};

}  // namespace quon::text::testing
