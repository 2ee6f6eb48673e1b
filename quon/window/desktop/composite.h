// The GPU side of the virtual desktop: the shared pipelines, the backdrop, each window's
// render target with its shadow masks, and the recording of one composed output frame.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "quon/gpu/gpu.h"
#include "quon/render/offscreen.h"
#include "quon/window/desktop/desk.h"
#include "quon/window/desktop/shaders.h"

namespace quon::window::desktop {

inline constexpr uint32_t kMaxBackdropSide = 16384;

struct ShadowStage {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::BindGroup bind_group;  // the window's uniform, this stage's view, the shadow sampler
};

// What a window's shadow masks are made from besides its texture's alpha.
struct ShadowShape {
  uint32_t width = 0, height = 0;
  float radius = 0, pad = 0, sigma = 0;
  friend bool operator==(const ShadowShape&, const ShadowShape&) = default;
};

// One window's texture, the two views a renderer may draw through, its uniform record and the
// two masks its shadow ping-pongs between.
struct WindowTarget {
  gpu::BindGroup bind_group;
  uint32_t width = 0, height = 0;
  uint32_t mask_width = 0, mask_height = 0;
  gpu::Buffer uniform;
  ShadowStage a, b;
  gpu::TextureView view;   // rgba8unorm-srgb, the texture's own format
  gpu::TextureView plain;  // rgba8unorm
  gpu::Texture texture;
  float pad = 0;  // shadow margin in window pixels
  // The shape the masks were last made for while the texture stayed as it is; none when the
  // next frame must make them again.
  std::optional<ShadowShape> masks_made{};
  // Whether the texture is as the last composed frame drew it.
  bool composed = false;
};

struct MaskGeometry {
  uint32_t margin = 0;  // mask texels
  float pad = 0;        // window pixels
  uint32_t width = 0, height = 0;
};

// Three standard deviations of the largest shadow at four window pixels to a texel.
MaskGeometry mask_geometry(float scale, uint32_t width, uint32_t height);

struct ShadowParams {
  float offset = 0, spread = 0, opacity = 0;  // points before scaling
};
inline constexpr ShadowParams kKeyShadow{14, 14, 0.5f};
inline constexpr ShadowParams kPlainShadow{5, 6, 0.32f};

// The centred part of an image with the output's aspect.
struct Crop {
  uint32_t x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Crop&, const Crop&) = default;
};
Crop cover_crop(uint32_t image_width, uint32_t image_height, uint32_t out_width,
                uint32_t out_height);

// The backdrop file cover-cropped and resized to the output, premultiplied and made opaque:
// tightly packed RGBA rows. Errors carry the run's messages.
std::expected<std::vector<uint8_t>, std::string> prepare_backdrop(const std::filesystem::path& path,
                                                                  uint32_t out_width,
                                                                  uint32_t out_height);

// The pixel size of the backdrop file, for an output sized by it. Errors as prepare_backdrop's.
std::expected<std::pair<uint32_t, uint32_t>, std::string> backdrop_size(
    const std::filesystem::path& path);

struct DrawEntry {
  size_t index = 0;
  bool has_shadow = false;
  ShadowShape shape{};
  W record{};  // the uniform record written for the frame
};

// What window preparation needs of the frame and the desk.
struct FrameInfo {
  std::pair<float, float> output_origin{};  // desktop points
  float scale = 1;
  double dt = 0;
  double cpu_ms = 0;
  bool key_shadow = false;  // this window is the key window and the desk is focused
};

class Compositor {
 public:
  static std::expected<Compositor, std::string> create(const gpu::Device& device,
                                                       const gpu::Queue& queue, uint32_t out_width,
                                                       uint32_t out_height,
                                                       const std::filesystem::path& backdrop);

  // Starts a frame's draw list.
  void begin_frame() { draw_list_.clear(); }
  // Makes or reuses the window's target, lets the window render into it, writes its uniform
  // record and appends it to the draw list. Fails with the run's message when the window is
  // too large for the GPU.
  std::expected<void, std::string> prepare(DeskWindow& window, size_t index,
                                           const FrameInfo& frame);
  // The mask passes of the windows whose masks are out of date, the backdrop copied into
  // `output` (out_width x out_height, rgba8unorm-srgb), then one pass of shadows and windows
  // over it. A frame of the same windows, records and kept textures as the last one is a copy
  // of the last one; where only some windows changed, only the pixels they cover and covered
  // are drawn anew.
  void encode(const gpu::CommandEncoder& encoder, const render::Offscreen& output);

  const std::vector<DrawEntry>& draw_list() const { return draw_list_; }
  const std::optional<WindowTarget>& target(size_t index) const;

 private:
  struct Pipelines {
    gpu::RenderPipeline window, shadow, mask, blur_x, blur_y;
  };
  std::expected<WindowTarget, gpu::Error> make_target(uint32_t width, uint32_t height,
                                                      float scale) const;
  // The pixels x0 .. x1 - 1, y0 .. y1 - 1 where this frame can differ from the one in
  // `last_` (none: it is that frame), or the whole output.
  struct Damage {
    bool whole = true;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  };
  Damage damage() const;

  gpu::Device device_;
  gpu::Queue queue_;
  uint32_t out_width_ = 0, out_height_ = 0;
  gpu::ShaderModule module_;
  gpu::BindGroupLayout layout_;
  gpu::PipelineLayout pipeline_layout_;
  gpu::Sampler sampler_;
  gpu::Texture backdrop_;
  Pipelines pipelines_;
  std::vector<std::optional<WindowTarget>> targets_;
  std::vector<DrawEntry> draw_list_;
  // The last composed frame and the draw list it was made from; none until one is.
  gpu::Texture last_;
  std::optional<std::vector<DrawEntry>> last_list_;
};

}  // namespace quon::window::desktop
