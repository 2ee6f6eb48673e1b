// Presenting one frame, as both window hosts do it.
#include "quon/window/present.h"

#include <chrono>

#include "os/quartzcore/quartzcore.h"
#include "quon/runtime/core.h"
#include "quon/runtime/host/window_entries.h"
#include "quon/window/host_runtime.h"
#include "quon/window/options.h"

namespace quon::window {

gpu::TextureFormat view_format(gpu::TextureFormat surface_format, bool blend) {
  return blend ? linear_twin(surface_format) : surface_format;
}

std::expected<gpu::TextureView, gpu::Error> frame_view(const gpu::Texture& texture,
                                                       gpu::TextureFormat format) {
  gpu::TextureViewDescriptor vd;
  vd.format = format;
  return texture.create_view(vd);
}

PresentFrame frame_of(const render::Gpu& gpu, render::Renderer& renderer, HostRuntime& runtime,
                      const gpu::TextureView& view, gpu::TextureFormat format, uint32_t width,
                      uint32_t height) {
  return {.device = gpu.device,
          .queue = gpu.queue,
          .renderer = renderer,
          .view = view,
          .format = format,
          .width = width,
          .height = height,
          .glyphs = runtime.glyphs(),
          .images = runtime.images(),
          .paint = runtime.paint_list(),
          .clear = runtime.clear_color(),
          .surfaces = runtime.surface_draws()};
}

PresentFrame frame_of(const gpu::Device& device, const gpu::Queue& queue,
                      render::Renderer& renderer, runtime::Core& runtime,
                      const gpu::TextureView& view, gpu::TextureFormat format, uint32_t width,
                      uint32_t height) {
  static media::ImagePages no_images;
  const runtime::host::Painted painted = runtime::host::painted(runtime);
  return {.device = device,
          .queue = queue,
          .renderer = renderer,
          .view = view,
          .format = format,
          .width = width,
          .height = height,
          .glyphs = runtime.text->atlas(),
          .images = runtime.images ? *runtime.images : no_images,
          .paint = painted.paint,
          .clear = runtime::host::clear_color(runtime),
          .surfaces = painted.surfaces};
}

std::expected<void, gpu::Error> draw_over(const gpu::Device& device, const gpu::Queue& queue,
                                          const OverFrame& over, const gpu::CommandEncoder& encoder,
                                          const gpu::TextureView& view, gpu::TextureFormat format,
                                          uint32_t width, uint32_t height) {
  if (over.paint.empty()) return {};
  over.renderer.prepare(device, queue, over.glyphs, over.paint, width, height);
  if (auto d = over.renderer.draw_over(encoder, view, format); !d) return d;
  over.renderer.before_submit(encoder);
  return {};
}

std::expected<std::optional<std::array<uint32_t, 4>>, gpu::Error> encode(
    const PresentFrame& frame, const gpu::CommandEncoder& encoder) {
  render::Renderer& r = frame.renderer;
  r.upload_images(frame.device, frame.queue, frame.images);
  r.prepare_surfaces(frame.device, frame.queue, render::surface_draws(frame.surfaces), frame.width,
                     frame.height);
  const gpu::TextureView& into = frame.alpha ? frame.alpha->view() : frame.view;
  std::optional<std::array<uint32_t, 4>> changed;
  if (const auto& hook = frame.hook) {
    const auto start = std::chrono::steady_clock::now();
    const RenderHookFrame drawn{frame.device,  frame.queue, encoder,         into,
                                frame.format,  frame.width, frame.height,    r,
                                hook->runtime, hook->time,  hook->elapsed_ms};
    hook->hook.prepare(drawn);
    hook->hook.draw(drawn);
    if (hook->spent_ms)
      *hook->spent_ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
              .count();
  } else {
    r.prepare(frame.device, frame.queue, frame.glyphs, frame.paint, frame.width, frame.height);
    const auto& c = frame.clear;
    const gpu::Color clear{c[0], c[1], c[2], c[3]};
    const bool kept = frame.kept && !frame.over && !frame.alpha;
    auto d = kept ? r.draw_kept(encoder, *frame.kept, into, frame.format, clear)
                  : r.draw(encoder, into, frame.format, clear);
    if (!d) return std::unexpected(d.error());
    if (kept) changed = r.kept_region();
  }
  // What the hook, the alpha stage or another renderer draws is not the renderer's to track.
  if (frame.kept && (frame.hook || frame.over || frame.alpha)) r.forget_kept();
  if (frame.over) {
    auto d = draw_over(frame.device, frame.queue, *frame.over, encoder, into, frame.format,
                       frame.width, frame.height);
    if (!d) return std::unexpected(d.error());
  }
  if (frame.alpha) frame.alpha->draw(encoder, frame.view);
  return changed;
}

bool submit(const PresentFrame& frame, const gpu::CommandEncoder& encoder) {
  return frame.renderer.submit(frame.queue, encoder).has_value();
}

}  // namespace quon::window
