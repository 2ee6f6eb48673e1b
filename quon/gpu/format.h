// What the interface knows of its texture formats: texel sizes, sRGB encoding, depth and
// stencil, blending, and the WebGPU names errors show.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "quon/gpu/types.h"

namespace quon::gpu {

// Bytes of one texel; 0 for the formats without a visible byte layout.
uint32_t bytes_per_texel(TextureFormat format);
bool is_srgb(TextureFormat format);
bool is_depth_or_stencil(TextureFormat format);
// Whether a colour target of the format can blend: its samples are floats.
bool is_blendable(TextureFormat format);
std::string_view format_name(TextureFormat format);
// The format of a WebGPU (and WGSL) name, or nothing for a name the interface lacks.
std::optional<TextureFormat> format_named(std::string_view name);

}  // namespace quon::gpu
