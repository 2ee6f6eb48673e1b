// A level reader loads what the view's own textureLoad loads, inside and outside the view.
#include <bit>

#include <gtest/gtest.h>

#include "os/softgpu/level_reader.h"

namespace os::softgpu {
namespace {

TEST(LevelReader, LoadsWhatTheViewLoads) {
  struct Case {
    const char* name;
    Format texture, view;
    uint32_t base_mip, mip_count, base_layer, layer_count;
  };
  const Case cases[] = {
      {"r8 glyph page", Format::R8Unorm, Format::R8Unorm, 0, 1, 0, 1},
      {"r8 second layer, second level", Format::R8Unorm, Format::R8Unorm, 1, 1, 2, 1},
      {"rgba8 read as srgb", Format::Rgba8Unorm, Format::Rgba8UnormSrgb, 0, 2, 1, 2},
      {"rg8", Format::Rg8Unorm, Format::Rg8Unorm, 1, 1, 0, 3},
      {"r32 float", Format::R32Float, Format::R32Float, 0, 1, 2, 1},
      {"no levels", Format::R8Unorm, Format::R8Unorm, 0, 0, 0, 1},
      {"no layers", Format::R8Unorm, Format::R8Unorm, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto texture = std::make_shared<Texture>(c.texture, Extent3d{13, 7, 3}, 2);
    uint32_t seed = 3;
    for (uint32_t level = 0; level < 2; ++level) {
      Extent3d s = texture->level_size(level);
      std::byte* first = texture->texel(level, 0, 0, 0);
      size_t bytes = texture->row_pitch(level) * s.height * s.depth_or_layers;
      for (size_t i = 0; i < bytes; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // Floats stay finite: their top byte never has every exponent bit.
        first[i] = std::byte(uint8_t((seed >> 24) & (i % 4 == 3 ? 0x3f : 0xff)));
      }
    }
    View view{texture, c.view, c.base_mip, c.mip_count, c.base_layer, c.layer_count};
    LevelReader reader(view);
    for (int32_t y = -2; y <= 9; ++y) {
      for (int32_t x = -2; x <= 14; ++x) {
        Vec4 want = view.load(x, y), got = reader.load(x, y);
        for (int k = 0; k < 4; ++k) {
          ASSERT_EQ(std::bit_cast<uint32_t>(got[k]), std::bit_cast<uint32_t>(want[k]))
              << x << ", " << y << " channel " << k;
        }
      }
    }
  }
}

}  // namespace
}  // namespace os::softgpu
