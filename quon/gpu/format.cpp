// Texture format properties, one table row per format.
#include "quon/gpu/format.h"

#include <array>

namespace quon::gpu {
namespace {

struct Row {
  TextureFormat format;
  std::string_view name;
  uint32_t bytes;
  bool srgb = false;
  bool depth_or_stencil = false;
  bool blendable = true;
};

using F = TextureFormat;
constexpr std::array kRows{
    Row{F::R8Unorm, "r8unorm", 1},
    Row{F::R8Snorm, "r8snorm", 1},
    Row{F::Rg8Unorm, "rg8unorm", 2},
    Row{F::Rgba8Unorm, "rgba8unorm", 4},
    Row{F::Rgba8UnormSrgb, "rgba8unorm-srgb", 4, true},
    Row{F::Rgba8Snorm, "rgba8snorm", 4},
    Row{F::Rgba8Uint, "rgba8uint", 4, false, false, false},
    Row{F::Bgra8Unorm, "bgra8unorm", 4},
    Row{F::Bgra8UnormSrgb, "bgra8unorm-srgb", 4, true},
    Row{F::Rgb10a2Unorm, "rgb10a2unorm", 4},
    Row{F::R16Float, "r16float", 2},
    Row{F::Rg16Float, "rg16float", 4},
    Row{F::Rgba16Float, "rgba16float", 8},
    Row{F::R32Float, "r32float", 4},
    Row{F::Rg32Float, "rg32float", 8},
    Row{F::Rgba32Float, "rgba32float", 16},
    Row{F::R32Uint, "r32uint", 4, false, false, false},
    Row{F::Rgba32Uint, "rgba32uint", 16, false, false, false},
    Row{F::Depth16Unorm, "depth16unorm", 2, false, true, false},
    Row{F::Depth32Float, "depth32float", 4, false, true, false},
    Row{F::Stencil8, "stencil8", 1, false, true, false},
    Row{F::Depth24Plus, "depth24plus", 0, false, true, false},
    Row{F::Depth24PlusStencil8, "depth24plus-stencil8", 0, false, true, false},
    Row{F::Depth32FloatStencil8, "depth32float-stencil8", 0, false, true, false},
};

// The rows are in the enumeration's order, so a format's row is found by its value.
constexpr bool in_order() {
  for (size_t i = 0; i < kRows.size(); ++i)
    if (static_cast<size_t>(kRows[i].format) != i) return false;
  return true;
}
static_assert(in_order());
static_assert(kRows.back().format == F::Depth32FloatStencil8);

const Row& row(TextureFormat format) {
  static constexpr Row kUnknown{F::R8Unorm, "?", 0, false, false, false};
  const auto i = static_cast<size_t>(format);
  return i < kRows.size() ? kRows[i] : kUnknown;
}

}  // namespace

uint32_t bytes_per_texel(TextureFormat format) {
  return row(format).bytes;
}

bool is_srgb(TextureFormat format) {
  return row(format).srgb;
}

bool is_depth_or_stencil(TextureFormat format) {
  return row(format).depth_or_stencil;
}

bool is_blendable(TextureFormat format) {
  return row(format).blendable;
}

std::string_view format_name(TextureFormat format) {
  return row(format).name;
}

std::optional<TextureFormat> format_named(std::string_view name) {
  for (const Row& r : kRows)
    if (r.name == name) return r.format;
  return std::nullopt;
}

}  // namespace quon::gpu
