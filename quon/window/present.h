// Presenting one frame, as both window hosts do it: the drawable's view format and view, the
// renderer's uploads and paint list (or the render hook) recorded into it, the submit, and the
// present through the window's system materials.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>

#include "quon/display/instance.h"
#include "quon/gpu/gpu.h"
#include "quon/media/image_pages.h"
#include "quon/platform/materials.h"
#include "quon/render/device_choice.h"
#include "quon/render/renderer.h"
#include "quon/render/surface_alpha.h"
#include "quon/text/atlas.h"
#include "quon/window/render_hook.h"

namespace quon::runtime {
struct Core;
}

namespace quon::window {

// The format a surface's drawables are viewed in: its linear twin when the renderer blends
// in linear light, else the surface's own.
gpu::TextureFormat view_format(gpu::TextureFormat surface_format, bool blend);

// A view of the drawable's texture in `format`.
std::expected<gpu::TextureView, gpu::Error> frame_view(const gpu::Texture& texture,
                                                       gpu::TextureFormat format);

// The application's drawing stage for a frame at `time` seconds on the host's clock, handed
// the host's `runtime`; `spent_ms`, when given, receives the time its prepare and draw took.
struct HookCall {
  RenderHook& hook;
  HostRuntime& runtime;
  double time = 0;
  double elapsed_ms = 0;  // since the frame started
  double* spent_ms = nullptr;
};

// A paint list drawn over a frame by a renderer of its own (the keystroke overlay).
struct OverFrame {
  render::Renderer& renderer;
  text::Atlas& glyphs;
  std::span<const display::Instance> paint;
};

// One frame: where it goes and what it draws.
struct PresentFrame {
  const gpu::Device& device;
  const gpu::Queue& queue;
  render::Renderer& renderer;
  const gpu::TextureView& view;  // of the drawable, or of an offscreen texture
  // The drawable's texture when it keeps what was last drawn into it: the paint list then
  // redraws only what changed since.
  const gpu::Texture* kept = nullptr;
  gpu::TextureFormat format;
  uint32_t width = 0, height = 0;  // pixels
  text::Atlas& glyphs;
  media::ImagePages& images;
  std::span<const display::Instance> paint;
  std::array<float, 4> clear{};
  std::span<const display::SurfaceDraw> surfaces{};
  std::optional<HookCall> hook{};
  // Drawn over the frame, before the alpha stage, when its paint list is not empty.
  std::optional<OverFrame> over{};
  // The straight-alpha stage a post-multiplied surface draws through, if any.
  const render::surface_alpha::AlphaSurface* alpha = nullptr;
};

// The last turn's frame of `runtime` into `view`: its glyphs, images, paint list and clear
// colour, through `renderer` on the device of `gpu`.
PresentFrame frame_of(const render::Gpu& gpu, render::Renderer& renderer, HostRuntime& runtime,
                      const gpu::TextureView& view, gpu::TextureFormat format, uint32_t width,
                      uint32_t height);

// The last turn's frame of a runtime record into `view` on `device`: its glyphs, images (none
// without a store), paint list, native surfaces and the runtime's clear colour.
PresentFrame frame_of(const gpu::Device& device, const gpu::Queue& queue,
                      render::Renderer& renderer, runtime::Core& runtime,
                      const gpu::TextureView& view, gpu::TextureFormat format, uint32_t width,
                      uint32_t height);

// Uploads the frame's images, prepares its native surfaces and paint list, and draws them
// cleared to its clear colour (or lets the render hook prepare and draw in place of the paint
// list), then the paint list drawn over it: into the alpha stage's texture and then converted
// into the view when a stage is given, else into the view. Gives the pixels (x, y, width,
// height) it redrew in the kept drawable, none when it drew the whole view; the renderer's
// error when it refused the frame.
std::expected<std::optional<std::array<uint32_t, 4>>, gpu::Error> encode(
    const PresentFrame& frame, const gpu::CommandEncoder& encoder);

// Prepares `over`'s paint list and draws it over the content of `view` (of `format`, `width` ×
// `height` pixels), its uploads recorded into the encoder; nothing for an empty list.
std::expected<void, gpu::Error> draw_over(const gpu::Device& device, const gpu::Queue& queue,
                                          const OverFrame& over, const gpu::CommandEncoder& encoder,
                                          const gpu::TextureView& view, gpu::TextureFormat format,
                                          uint32_t width, uint32_t height);

// Records the renderer's pending uploads, finishes the encoder and submits it (reporting the
// drawn native surfaces' timings). False when the encoder could not be finished or the queue
// refused it.
bool submit(const PresentFrame& frame, const gpu::CommandEncoder& encoder);

}  // namespace quon::window
