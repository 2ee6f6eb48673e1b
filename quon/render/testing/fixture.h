// A renderer on the built-in backend, frames drawn into offscreen targets and read back, and
// the golden pictures of the renderer's tests.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "quon/gpu/builtin.h"
#include "quon/gpu/testing/golden.h"
#include "quon/render/offscreen.h"
#include "quon/render/renderer.h"

namespace quon::render::testing {

using gpu::testing::Image;
using gpu::testing::read_png;

// The unclipped record every test starts from.
Instance record(float kind);

struct RenderContext {
  explicit RenderContext(gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm,
                         unsigned threads = 2);
  // A renderer on the first adapter of another instance (the own Metal backend's).
  RenderContext(gpu::Instance instance, gpu::TextureFormat format,
                const gpu::DeviceDescriptor& device_descriptor = {});
  gpu::Instance instance;
  gpu::Device device;
  gpu::Queue queue;
  gpu::TextureFormat format;
  std::optional<Renderer> renderer;
  text::Atlas atlas;
  media::ImagePages images;
  os::softgpu::Device& soft() { return *gpu::builtin::soft_device(device); }

  // Prepares and draws one frame cleared to `clear` with its native surfaces, submits it
  // through the renderer and reads it back as RGBA8. Glyphs and images come from the
  // context's own atlases unless others are given.
  Image render(const std::vector<Instance>& instances, uint32_t width, uint32_t height,
               gpu::Color clear = {}, text::Atlas* glyphs = nullptr,
               media::ImagePages* pages = nullptr, std::span<const SurfaceDraw> surfaces = {});
  // The same through draw(texture), whose pass may copy its target (backdrop records).
  Image render_into_texture(const std::vector<Instance>& instances, uint32_t width, uint32_t height,
                            gpu::Color clear = {0, 0, 0, 1});
  Image read_back(const Offscreen& target);
};

// Compares with quon/render/tests/goldens/<name>.png; VORLANE_UPDATE_GOLDENS=1 rewrites it.
void expect_golden(const Image& image, const std::string& name);

}  // namespace quon::render::testing
