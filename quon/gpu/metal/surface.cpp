// Surfaces over a Metal layer: configure sets the layer up, acquisition tests occlusion and
// waits for a frame slot, present schedules the drawable behind the frame's work.
#include <fmt/core.h>

#include "base/fatal.h"
#include "quon/gpu/metal/metal.h"
#include "quon/gpu/metal/resource.h"

namespace quon::gpu::metal {
namespace {

namespace qc = os::quartzcore;

// The per-acquisition output: what present needs.
struct Output {
  std::shared_ptr<qc::MetalDrawable> drawable;
  std::shared_ptr<Shared> shared;
  bool transaction = false;
};

std::string_view color_space_name(SurfaceColorSpace space) {
  switch (space) {
    case SurfaceColorSpace::ExtendedSrgbLinear:
      return "ExtendedSrgbLinear";
    case SurfaceColorSpace::DisplayP3:
      return "DisplayP3";
    case SurfaceColorSpace::Bt2100Pq:
      return "Bt2100Pq";
    case SurfaceColorSpace::Bt2100Hlg:
      return "Bt2100Hlg";
    case SurfaceColorSpace::Auto:
    case SurfaceColorSpace::Srgb:
      break;
  }
  return "Srgb";
}

bool occluded(const std::shared_ptr<qc::Layer>& layer) {
  for (auto l = layer; l; l = l->superlayer) {
    if (!l->delegate) continue;
    auto state = l->delegate->window_occlusion_state();
    return state && (*state & qc::kWindowOcclusionStateVisible) == 0;
  }
  return false;
}

struct MetalSurface : backend::Surface {
  static inline const backend::TypeId kType{"MetalSurface"};
  const backend::TypeId& type() const override { return kType; }

  std::shared_ptr<qc::MetalLayer> layer;
  std::mutex mutex;  // guards configured and output
  std::optional<std::pair<std::shared_ptr<Shared>, TextureFormat>> configured;
  std::optional<Output> output;

  SurfaceCapabilities capabilities(const backend::Adapter&) const override {
    return {{TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgba16Float,
             TextureFormat::Rgb10a2Unorm},
            {PresentMode::Fifo, PresentMode::Immediate},
            {CompositeAlphaMode::Opaque, CompositeAlphaMode::PostMultiplied},
            TextureUsage::CopySrc | TextureUsage::CopyDst | TextureUsage::TextureBinding |
                TextureUsage::RenderAttachment};
  }

  std::expected<void, Error> configure(const SurfaceConfiguration& config) override {
    auto shared = shared_of(config.device);
    if (!shared) base::fatal("a Metal device");
    if (config.color_space != SurfaceColorSpace::Auto &&
        config.color_space != SurfaceColorSpace::Srgb)
      base::fatal(fmt::format("QUON_GPU_BACKEND=metal: surface color space {}",
                              color_space_name(config.color_space)));
    os::metal::PixelFormat format = pixel_format(config.format);
    {
      std::lock_guard lock(mutex);
      configured.emplace(shared, config.format);
    }
    layer->device = shared->device;
    layer->pixel_format = format;
    layer->framebuffer_only = config.usage == TextureUsage::RenderAttachment;
    if (config.alpha_mode == CompositeAlphaMode::Opaque) layer->opaque = true;
    if (config.alpha_mode == CompositeAlphaMode::PostMultiplied) layer->opaque = false;
    layer->has_colorspace = false;
    layer->maximum_drawable_count = config.desired_maximum_frame_latency <= 1 ? 2 : 3;
    layer->drawable_size = {double(config.width), double(config.height)};
    layer->allows_next_drawable_timeout = false;
    layer->display_sync_enabled = config.present_mode != PresentMode::Immediate;
    return {};
  }

  std::expected<SurfaceTexture, Error> get_current_texture() override {
    std::shared_ptr<Shared> shared;
    TextureFormat format = TextureFormat::Bgra8Unorm;
    {
      std::lock_guard lock(mutex);
      if (configured) std::tie(shared, format) = *configured;
    }
    if (occluded(layer)) return SurfaceTexture{{}, SurfaceStatus::Occluded};
    if (shared) shared->wait_for_frame_slot();
    auto drawable = layer->next_drawable();
    if (!drawable) return SurfaceTexture{{}, SurfaceStatus::Timeout};

    auto record = std::make_shared<TextureRecord>();
    record->shared = shared;
    record->raw = drawable->texture();
    record->desc = {.size = {drawable->texture()->width(), drawable->texture()->height(), 1},
                    .format = format,
                    .usage = TextureUsage::RenderAttachment};
    record->drawable = true;
    auto texture = std::make_shared<MetalTexture>();
    texture->record = std::move(record);
    {
      std::lock_guard lock(mutex);
      output = Output{drawable, shared, layer->presents_with_transaction};
    }
    return SurfaceTexture{Texture(texture), SurfaceStatus::Good};
  }

  // The drawable goes back unpresented; the frame's work was committed with its submission.
  void discard() override {
    std::optional<Output> out;
    {
      std::lock_guard lock(mutex);
      out.swap(output);
    }
    if (!out || !out->shared) return;
    std::lock_guard lock(out->shared->mutex);
    out->shared->commit_held();
  }

  void present() override {
    std::optional<Output> out;
    {
      std::lock_guard lock(mutex);
      out.swap(output);
    }
    if (!out || !out->drawable) return;
    if (!out->shared) {
      // Acquired before any configure: nothing of ours drew into it.
      out->drawable->present();
      return;
    }
    Shared& s = *out->shared;
    std::lock_guard lock(s.mutex);
    // The frame's own command buffer presents when it was held back for this; else an empty one.
    std::shared_ptr<os::metal::CommandBuffer> buffer;
    uint64_t value;
    if (s.state.held) {
      std::tie(buffer, value) = std::move(*s.state.held);
      s.state.held.reset();
    } else {
      buffer = s.queue->command_buffer_with_unretained_references();
      if (!buffer) base::fatal("a Metal command buffer");
      value = s.signal_and_track(buffer, s.take_keep_list());
    }
    if (out->transaction) {
      buffer->commit();
      buffer->wait_until_scheduled();
      out->drawable->present();
    } else {
      buffer->present_drawable(out->drawable);
      buffer->commit();
    }
    s.state.presented.push_back(value);
  }
};

}  // namespace

Surface create_surface(std::shared_ptr<os::quartzcore::Layer> layer) {
  if (!layer) base::fatal("a CALayer");
  auto metal_layer = std::dynamic_pointer_cast<qc::MetalLayer>(layer);
  if (!metal_layer) base::fatal("a CALayer");
  auto surface = std::make_shared<MetalSurface>();
  surface->layer = std::move(metal_layer);
  return Surface(surface);
}

}  // namespace quon::gpu::metal
