// An offscreen layer target ("isolated group") with what it needs to be drawn into, blurred and
// composited into its parent.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "quon/gpu/gpu.h"
#include "quon/render/layers.h"

namespace quon::render::layers {

// The blur set-up of a target: the scratch (and, reduced, the work) texture and one taps
// uniform and input bind group per pass.
struct TargetBlur {
  gpu::Texture scratch;
  gpu::TextureView scratch_view;
  gpu::Texture reduced;  // only when the blur works below full size
  gpu::TextureView reduced_view;
  std::array<gpu::Buffer, 4> taps;
  std::array<gpu::BindGroup, 4> inputs;
  // What the kernels were written for.
  bool written = false;
  std::array<float, 2> full{}, reduced_size{};
  float radius = 0;
  bool additive = false;
  uint32_t passes = 0;
};

struct Target {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::Buffer projection;  // "layer projection": origin x, y, width, height
  gpu::BindGroup draw_group;
  std::vector<gpu::BindGroup> image_groups;  // per image page, this target's projection
  std::vector<gpu::BindGroup> glyph_groups;  // per extra glyph page
  uint64_t groups_generation = 0;
  gpu::BindGroup composite_group;
  bool composite_made = false;
  std::optional<uint32_t> composite_for;  // the enclosing target slot, empty: the window
  gpu::Buffer composite;                  // one-record "instances" buffer
  uint32_t id = 0;
  bool cached = false;
  uint64_t key = 0, version = 0;
  uint64_t last_used = 0;
  std::array<float, 2> content{};  // the size the pixels were drawn at
  std::optional<uint32_t> last_slot;
  std::optional<TargetBlur> blur;

  uint64_t bytes() const {
    return target_bytes(texture.width(), texture.height(), blur.has_value());
  }
};

}  // namespace quon::render::layers
