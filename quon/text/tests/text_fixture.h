// Test fonts loaded by path, so that results never depend on what the machine discovers.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

}  // namespace quon::text::testing
