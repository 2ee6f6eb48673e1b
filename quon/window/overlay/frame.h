// Recording one overlay frame: the renderer's uploads and paint list, drawn straight into the
// target or through the straight-alpha stage that a post-multiplied surface needs.
#pragma once

#include <cstdint>
#include <optional>

#include "quon/gpu/gpu.h"
#include "quon/render/device_choice.h"
#include "quon/render/renderer.h"
#include "quon/render/surface_alpha.h"
#include "quon/window/overlay/runtime.h"
#include "quon/window/render_hook.h"

namespace quon::window::overlay {

// A surface that composites post-multiplied colour gets the straight-alpha stage, except on
// the own Metal backend, whose layer is told to take the frame as it is.
bool wants_alpha_stage(gpu::CompositeAlphaMode mode, gpu::BackendKind backend);

// Where a frame goes: the view of the drawable (or of an offscreen texture), its format and
// pixel size.
struct FrameTarget {
  const gpu::TextureView& view;
  gpu::TextureFormat format;
  uint32_t width = 0, height = 0;
};

// The application's drawing stage for a frame at `time` seconds on the host's clock; `spent_ms`
// receives the time its prepare and draw took.
struct HookCall {
  RenderHook& hook;
  double time = 0;
  double* spent_ms = nullptr;
};

// Uploads the runtime's images, prepares its native surfaces and paint list, and draws them
// cleared to the runtime's clear colour (or lets the render hook prepare and draw in place of
// the paint list): into the alpha stage's texture and then converted into the target when a
// stage is given, else into the target. False when the renderer refused the frame.
bool encode_frame(render::Renderer& renderer, const render::Gpu& gpu, OverlayRuntime& rt,
                  const render::surface_alpha::AlphaSurface* alpha, const FrameTarget& target,
                  const gpu::CommandEncoder& encoder, std::optional<HookCall> hook = std::nullopt);

}  // namespace quon::window::overlay
