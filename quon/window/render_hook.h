// An application's own drawing stage for a window, used by both hosts: it names the extra GPU
// features it needs (asked before the window's GPU is chosen), draws each frame in place of
// the renderer's paint-list draw, and says whether it wants further frames (its own
// animation keeps the window paced while it does).
#pragma once

#include <cstdint>

#include "quon/gpu/gpu.h"

namespace quon::render {
class Renderer;
}  // namespace quon::render

namespace quon::window {

class HostRuntime;

// The two extra-feature masks of the device choice: the native half and the WebGPU half.
struct GpuFeatures {
  uint64_t native = 0;
  uint64_t webgpu = 0;
  friend bool operator==(const GpuFeatures&, const GpuFeatures&) = default;
};

// One frame as the hook draws it. The renderer has uploaded the frame's images and prepared
// its native surfaces; the hook may prepare and draw the paint list itself through it.
struct RenderHookFrame {
  const gpu::Device& device;
  const gpu::Queue& queue;
  const gpu::CommandEncoder& encoder;
  const gpu::TextureView& target;
  gpu::TextureFormat format;
  uint32_t width = 0, height = 0;  // the surface, in pixels
  render::Renderer& renderer;
  HostRuntime& runtime;
  double time = 0;        // the frame's time on the host's animation clock, in seconds
  double elapsed_ms = 0;  // since the frame started
};

class RenderHook {
 public:
  virtual ~RenderHook() = default;
  // The extra GPU features the hook's drawing needs; none by default.
  virtual GpuFeatures features() const { return {}; }
  // Work before the draw that does not record into the frame (the overlay host times the two
  // together).
  virtual void prepare(const RenderHookFrame&) {}
  // Records the frame into `frame.target`.
  virtual void draw(const RenderHookFrame& frame) = 0;
  // Whether the hook wants another frame after this one.
  virtual bool wants_frames() const { return false; }
};

}  // namespace quon::window
